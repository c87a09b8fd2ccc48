#pragma once

#include <QByteArray>
#include <QIODevice>

namespace quillmark {

// Where a streaming export gathers its bytes: handed to the device about a megabyte at a time, so that a large
// library is never held whole. Once the device refuses a piece, nothing more is handed and `ok` stays false.
struct PieceSink {
    static constexpr qsizetype pieceSize = 1 << 20;

    explicit PieceSink(QIODevice& device) : device(device) {}

    // Hands the gathered bytes on when they fill a piece, or when `last`.
    void hand(bool last) {
        if (ok && (last || piece.size() >= pieceSize)) {
            ok = device.write(piece) == piece.size();
            piece.resize(0); // keeps the buffer for the next piece
        }
    }

    QIODevice& device;
    QByteArray piece;
    bool ok = true;
};

} // namespace quillmark
