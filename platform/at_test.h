// The AT test: the command every port's turn begins with, and the answer
// whose presence in the reply makes the row's AT cell OK. The probe
// (probe/probe.cpp) writes it and looks for the answer; the POSIX layer
// (platform/posix/port_io.cpp) recognises both in the bytes that cross it,
// to tell the side which ports answered. Defined once here for both.
#pragma once

constexpr char kAtTest[] = "AT\r";
constexpr char kAtAnswer[] = "OK";
