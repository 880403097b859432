#include "platform/linux/below_dev.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/linux/below_dev_testing.h"

namespace {

constexpr char kRealDevRoot[] = "/dev";

std::string &Root() {
  static std::string root = kRealDevRoot;
  return root;
}

// More than the kernel's own 40 links on one way: a loop.
constexpr int kMostLinks = 40;

void SplitInto(const std::string &path, std::deque<std::string> *parts,
               bool atFront) {
  std::vector<std::string> split;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) split.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (atFront) {
    parts->insert(parts->begin(), split.begin(), split.end());
  } else {
    parts->insert(parts->end(), split.begin(), split.end());
  }
}

std::string Joined(const std::vector<std::string> &parts) {
  std::string path;
  for (const std::string &part : parts) path += "/" + part;
  return path.empty() ? "/" : path;
}

// /dev as the file system has it (its own path may pass through a link).
std::string RealRoot() {
  char real[PATH_MAX];
  if (realpath(Root().c_str(), real) == nullptr) return Root();
  return real;
}

bool Inside(const std::string &path, const std::string &root) {
  return path == root ||
         (path.compare(0, root.size(), root) == 0 &&
          path.size() > root.size() && path[root.size()] == '/');
}

// The walk: DONE, the components of the directory reached so far (each
// one no link), then TODO's components one by one.
Resolved Walk(std::vector<std::string> done, std::deque<std::string> todo,
              OutsideDev outside) {
  const std::string root = RealRoot();
  Resolved result{LinkEnd::kMissing, "", 0, {}};
  while (!todo.empty()) {
    const std::string part = todo.front();
    todo.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(part);
    const std::string path = Joined(done);
    if (outside == OutsideDev::kRefuse && !Inside(path, root)) {
      result.end = LinkEnd::kOutside;
      return result;
    }
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return result;  // kMissing
    if (!S_ISLNK(status.st_mode)) continue;
    if (++result.links > kMostLinks) return result;
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return result;
    target[length] = '\0';
    done.pop_back();  // the link's directory is where its target starts
    if (target[0] == '/') done.clear();
    SplitInto(target, &todo, true);
  }
  const std::string end = Joined(done);
  if (!Inside(end, root) || end == root) {
    result.end = LinkEnd::kOutside;
    return result;
  }
  if (lstat(end.c_str(), &result.status) != 0) return result;  // kMissing
  result.end = LinkEnd::kNode;
  result.name = end.substr(root.size() + 1);
  return result;
}

}  // namespace

bool NameStaysInDev(const char *name) {
  if (name[0] == '\0' || name[0] == '/') return false;
  const char *component = name;
  while (true) {
    const char *end = std::strchr(component, '/');
    const size_t length =
        end != nullptr ? size_t(end - component) : std::strlen(component);
    if (length == 2 && component[0] == '.' && component[1] == '.') return false;
    if (end == nullptr) return true;
    component = end + 1;
  }
}

const std::string &DevRoot() { return Root(); }

std::string DevPath(const std::string &name) { return Root() + "/" + name; }

std::string PortNameAsGiven(const std::string &name) {
  std::string path;
  for (const char c : name) {
    if (c == '/' && !path.empty() && path.back() == '/') continue;
    path += c;
  }
  static const std::string kPrefix = std::string(kRealDevRoot) + "/";
  if (path.size() > kPrefix.size() &&
      path.compare(0, kPrefix.size(), kPrefix) == 0) {
    return path.substr(kPrefix.size());
  }
  return path;
}

Resolved ResolveBelowDev(const std::string &name, OutsideDev outside) {
  std::deque<std::string> root;
  SplitInto(RealRoot(), &root, false);
  std::deque<std::string> todo;
  SplitInto(name, &todo, false);
  return Walk(std::vector<std::string>(root.begin(), root.end()), todo,
              outside);
}

Resolved ResolvePath(const std::string &path) {
  std::deque<std::string> todo;
  SplitInto(path, &todo, false);
  return Walk({}, todo, OutsideDev::kFollow);
}

Resolved ResolveLink(const std::string &dir, const std::string &target) {
  // The link's directory and its target's climbs out of it as text: the
  // directory is where the link was read, not a way to follow.
  std::deque<std::string> parts;
  if (target.empty() || target[0] != '/') SplitInto(dir, &parts, false);
  SplitInto(target, &parts, false);
  std::vector<std::string> path;
  for (const std::string &part : parts) {
    if (part == "..") {
      if (!path.empty()) path.pop_back();
    } else if (part != ".") {
      path.push_back(part);
    }
  }
  const std::string text = Joined(path);
  const std::string &root = Root();
  if (!Inside(text, root) || text == root) {
    return Resolved{LinkEnd::kOutside, "", 1, {}};
  }
  Resolved resolved =
      ResolveBelowDev(text.substr(root.size() + 1), OutsideDev::kRefuse);
  resolved.links++;
  return resolved;
}

void SetDevRootForTesting(const char *devRoot) {
  Root() = devRoot != nullptr ? devRoot : kRealDevRoot;
}
