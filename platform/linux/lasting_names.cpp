#include "platform/linux/lasting_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/linux/lasting_names_testing.h"

namespace {

std::string SerialDir = "/dev/serial";

// udev makes its device nodes, and the links' targets, below /dev.
constexpr char kDevDir[] = "/dev/";

// PATH with its "." and ".." components taken away as text, from the
// directory the path starts in (a link's target is relative to its link's
// directory). Nothing is asked of the file system, so a link leading
// through other links is seen as what it says, not where it ends.
std::string Lexical(const std::string &path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string &part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// The links of one directory that lead to a character device below /dev.
void ReadLinksOf(const std::string &dir, std::vector<LastingName> *names) {
  // The directory itself, not a link in its place; no wait on the open.
  const int dirFd = open(dir.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOFOLLOW |
                             O_CLOEXEC);
  if (dirFd < 0) return;
  DIR *listing = fdopendir(dirFd);
  if (listing == nullptr) {
    close(dirFd);
    return;
  }
  std::vector<std::string> entries;
  while (const dirent *entry = readdir(listing)) {
    if (entry->d_name[0] != '.') entries.push_back(entry->d_name);
  }
  std::sort(entries.begin(), entries.end());
  for (const std::string &entry : entries) {
    char target[PATH_MAX];
    const ssize_t length =
        readlinkat(dirFd, entry.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;  // no link
    target[length] = '\0';
    std::string node = target;
    if (node[0] != '/') node.insert(0, dir + '/');
    node = Lexical(node);
    if (node.compare(0, sizeof kDevDir - 1, kDevDir) != 0) continue;
    // The node itself, not followed: a device node answers from its own
    // file system's entry, whatever its driver is doing.
    struct stat status {};
    if (fstatat(AT_FDCWD, node.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISCHR(status.st_mode)) {
      continue;
    }
    std::string link = dir;
    link += '/';
    link += entry;
    names->push_back(LastingName{status.st_rdev, link});
  }
  closedir(listing);  // closes dirFd too
}

}  // namespace

std::vector<LastingName> ReadLastingNames() {
  std::vector<LastingName> names;
  ReadLinksOf(SerialDir + "/by-id", &names);
  ReadLinksOf(SerialDir + "/by-path", &names);
  return names;
}

void SetLastingNamesDirForTesting(const char *serialDir) {
  SerialDir = serialDir != nullptr ? serialDir : "/dev/serial";
}
