#include "platform/linux/lasting_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/linux/below_dev.h"
#include "platform/linux/lasting_names_testing.h"

namespace {

// Set by a test; else udev's serial/ below DevRoot().
std::string SerialDirForTesting;

// The links of one directory that lead to a node below /dev.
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
    const Resolved end = ResolveLink(dir, target);
    if (end.end != LinkEnd::kNode || S_ISDIR(end.status.st_mode)) continue;
    std::string link = dir;
    link += '/';
    link += entry;
    names->push_back(LastingName{end.name, link});
  }
  closedir(listing);  // closes dirFd too
}

}  // namespace

std::vector<LastingName> ReadLastingNames() {
  const std::string serialDir = !SerialDirForTesting.empty()
                                    ? SerialDirForTesting
                                    : DevPath("serial");
  std::vector<LastingName> names;
  ReadLinksOf(serialDir + "/by-id", &names);
  ReadLinksOf(serialDir + "/by-path", &names);
  return names;
}

void SetLastingNamesDirForTesting(const char *serialDir) {
  SerialDirForTesting = serialDir != nullptr ? serialDir : "";
}
