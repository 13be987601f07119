#pragma once

#include <QString>

// The one family every text of the program is set in: "Microsoft YaHei"
// where the system has it, otherwise an installed font that covers
// Simplified Chinese, so that no text ever falls back to boxes.
QString uiFontFamily();
