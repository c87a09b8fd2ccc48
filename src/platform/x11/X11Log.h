#pragma once

#include <QLoggingCategory>

// Messages of the X11 layer: "app.quillmark.X11".
Q_DECLARE_LOGGING_CATEGORY(lcX11)
