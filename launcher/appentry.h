// The program's entry point in its module, which the launcher loads for
// every command line it does not answer itself.
#pragma once

extern "C" __attribute__((visibility("default"))) int KvtQueltMain(int argc, char *argv[]);

inline constexpr char AppEntryName[] = "KvtQueltMain";
