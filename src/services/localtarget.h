#pragma once

#include <QString>
#include <optional>

// The local file a download writes, made safe to write: a download never
// creates, replaces or follows anything outside its task's folder. Below the
// folder, every part of the target's path that exists must be a real folder
// (not a symbolic link or junction), and the target itself must not be a
// link; missing folders are made one at a time, none through a link. The
// task folder itself may be a link: users point tasks at linked folders on
// purpose.
namespace LocalTarget {

// Makes the folders the target needs and gives nothing, or gives why the
// download is refused. localRelativePath uses the platform's separator.
std::optional<QString> prepare(const QString &folder, const QString &localRelativePath);

// True for a symbolic link or a junction (also a dangling one).
bool isLinkOrJunction(const QString &path);

} // namespace LocalTarget
