// The names of users and groups by their numbers, for the reasons told on
// standard error ("owner root, group uucp"). They are read from the files
// /etc/passwd and /etc/group themselves, not through the C library's
// getpwuid and getgrgid: those load NSS modules at run time, which a static
// binary cannot count on (the modules must be the very C library it was
// built with), and a router or a Raspberry Pi with another C library has
// none of them. A number that the file does not name is told as the number.
#pragma once

#include <sys/types.h>

#include <string>

std::string UserName(uid_t uid);
std::string GroupName(gid_t gid);

// The name the account file PATH (the colon-separated lines of passwd(5)
// or group(5): name, password, number, ...) gives the number ID, the first
// such line's; "" when no line does or the file cannot be read.
std::string AccountNameIn(const char *path, unsigned long id);
