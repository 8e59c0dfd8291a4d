/* peakrss OUT PROGRAM [ARG...]: runs PROGRAM with its arguments as the child
 * of this small process and writes the child's own peak resident size, in
 * kilobytes, to the file OUT when it has ended; then ends as the child did
 * (the same exit status, or the same signal).
 *
 * Why a process between: Linux's ru_maxrss of a process started by fork and
 * exec counts the forked copy of its parent (the old image's peak is carried
 * over at exec), so a tool started by a 200 MB test reads 200 MB however
 * little it takes itself. Started from here, the copy is this program's,
 * about a megabyte, as with /usr/bin/time. Built without sanitizers (see its
 * CMakeLists.txt), so that it stays that small in every build.
 *
 * Killed, it takes the child with it (the child's parent-death signal is
 * SIGKILL), so a caller's timeout that kills this process ends the tool too.
 * Exit 127: PROGRAM could not be started (as a shell says); 125: usage,
 * or OUT not writable. */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: peakrss OUT PROGRAM [ARG...]\n");
    return 125;
  }
  const pid_t self = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "peakrss: fork: %s\n", strerror(errno));
    return 125;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != self) _exit(127); /* this process died before the prctl */
    execv(argv[2], argv + 2);
    fprintf(stderr, "peakrss: cannot run %s: %s\n", argv[2], strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  memset(&ru, 0, sizeof ru);
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) {
      fprintf(stderr, "peakrss: wait4: %s\n", strerror(errno));
      return 125;
    }
  }
  FILE* out = fopen(argv[1], "w");
  if (!out || fprintf(out, "%ld\n", ru.ru_maxrss) < 0 || fclose(out) != 0) {
    fprintf(stderr, "peakrss: cannot write %s\n", argv[1]);
    return 125;
  }
  if (WIFSIGNALED(status)) {
    /* End by the same signal, without a core of this process. */
    const int sig = WTERMSIG(status);
    const struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, NULL);
    raise(sig);
    return 128 + sig;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
