#include "platform/linux/node_access.h"

#include <sys/stat.h>

#include "platform/linux/account_names.h"

bool ReadNodeAccess(const std::string &path, NodeAccess *access) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  access->owner = status.st_uid;
  access->group = status.st_gid;
  access->mode = status.st_mode & 07777;
  access->ownerName = UserName(status.st_uid);
  access->groupName = GroupName(status.st_gid);
  return true;
}
