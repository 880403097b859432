// The one rule for a port's name on Linux, and the one place that knows
// where device nodes live: NAME is a path below /dev. It may go down into
// directories ("pts/3"), never up or out (no leading slash, no ".."
// component). The port's open (serial_port.cpp) opens no other name, and
// the names of SMSPROBE_PORTS (port_discovery.cpp) are held to it too.
//
// The links below /dev (udev's serial/by-id names, a "modem" made by a
// rule, /dev/fd), and a user's links to a node below /dev from anywhere,
// are followed here and nowhere else: ResolveBelowDev for a name,
// ResolvePath for a path the user gave, ResolveLink for a link read
// elsewhere (the lasting names').
#pragma once

#include <sys/stat.h>

#include <string>

bool NameStaysInDev(const char *name);

// The directory of device nodes: /dev (a tree of a test's own, see
// below_dev_testing.h).
const std::string &DevRoot();

// The path of the node NAME below /dev: DevRoot(), a slash, NAME.
std::string DevPath(const std::string &name);

// NAME as a user writes it in SMSPROBE_PORTS, read as the file system reads
// a path: each run of slashes one slash (pts//3 is pts/3, //dev/pts/3 is
// /dev/pts/3), then without the leading /dev/ of a path (/dev/ttyUSB0 gives
// ttyUSB0, /dev//pts/3 gives pts/3); any other text as it is, /dev/ alone
// included.
std::string PortNameAsGiven(const std::string &name);

// Where a name or a link leads.
enum class LinkEnd {
  kNode,     // to something below /dev that is no link (NAME: its name)
  kMissing,  // to nothing: a component is not there, or links loop
  kOutside,  // out of /dev, or to /dev itself
};

struct Resolved {
  LinkEnd end;
  std::string name;    // kNode: the name below /dev of the end ("ttyUSB2")
  int links;           // how many links the way followed
  struct stat status;  // kNode: lstat of the end
};

// Whether the way may pass out of /dev and back in.
enum class OutsideDev {
  kFollow,  // a name the user gave: followed wherever it leads
  kRefuse,  // the end of the way, at its first step out of /dev: nothing
            // outside /dev is asked of its file system
};

// Where NAME, below /dev, leads: each component looked at with lstat, each
// link read and followed, "." and ".." taken as the file system has them.
Resolved ResolveBelowDev(const std::string &name, OutsideDev outside);

// Where PATH, an absolute path that may lie anywhere (a name the user gave:
// socat's link /tmp/ttyV0), leads: each component looked at with lstat and
// each link followed wherever it goes; kNode only for an end below /dev.
Resolved ResolvePath(const std::string &path);

// Where a link in the directory DIR (an absolute path, as given) whose text
// is TARGET leads below /dev; nothing outside /dev is looked at
// (OutsideDev::kRefuse), DIR itself only as text.
Resolved ResolveLink(const std::string &dir, const std::string &target);
