#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <utility>

namespace quillmark {

class Screens;

// The pure parts of measuring a caret: the application lists, the coordinate conversion and the terminal
// estimate. No accessibility calls here.
namespace caretgeometry {

// Web-based desktop applications whose accessibility tree has to be asked for. Case-sensitive.
bool isElectronBundleIdentifier(const QString& bundleIdentifier);
// Chromium-based browsers, whatever the capitals.
bool isChromiumBundleIdentifier(const QString& bundleIdentifier);
// Terminals, whose caret cannot be measured and is estimated instead. Whatever the capitals.
bool isTerminalBundleIdentifier(const QString& bundleIdentifier);

// A box in accessibility coordinates turned into panel coordinates against the displays of `screens`.
QRectF convertToPanelCoordinates(const QRectF& box, const Screens& screens);

// The caret of a terminal estimated from its frame in panel coordinates: the box and the character width.
std::pair<QRectF, double> estimateTerminalCaret(const QRectF& frame, int columnHint);
// The same with the terminal's own character cell (panel points) in place of sizes guessed from the frame.
std::pair<QRectF, double> estimateTerminalCaret(const QRectF& frame, int columnHint, const QSizeF& cell);

// Text form of a box in the diagnostic lines.
QString describe(const QRectF& box);

} // namespace caretgeometry
} // namespace quillmark
