// Who may open a port's node: its owner, group and mode, with their names
// (account_names.h), for the report's advice on a port refused for lack of
// permission (port_report.h words it).
#pragma once

#include <sys/types.h>

#include <string>

struct NodeAccess {
  uid_t owner;
  gid_t group;
  mode_t mode;  // the permission bits, 07777 of st_mode
  std::string ownerName;  // as account_names.h names them
  std::string groupName;
};

// The node that PATH leads to, as stat sees it. False where it cannot be
// seen (gone, or a directory on the way closed to this user).
bool ReadNodeAccess(const std::string &path, NodeAccess *access);
