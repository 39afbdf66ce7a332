// ov_exec_stamp PROGRAM [ARG...]
//
// Writes "ov-mark exec <CLOCK_MONOTONIC ns>" to stderr and becomes PROGRAM, in a session of its
// own. The program's later marks use the same clock, so their difference is its start-up time
// from exec; the session lets the runner find and end the program with its helper processes.
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ov_exec_stamp PROGRAM [ARG...]\n");
    return 2;
  }
  setsid();  // fails only when already a group leader, which leaves the same outcome
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "ov-mark exec %lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
  execv(argv[1], argv + 1);
  std::perror("ov_exec_stamp: exec");
  return 127;
}
