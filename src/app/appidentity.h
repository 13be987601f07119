#pragma once

// The name the desktop knows the program by: its desktop entry, its icon in
// the icon theme, its autostart entry and its notifications all carry it, so
// that the desktop can tell they belong together. Set once, by the build.
namespace AppIdentity {
inline constexpr const char *kAppId = KELVANE_APP_ID;
} // namespace AppIdentity
