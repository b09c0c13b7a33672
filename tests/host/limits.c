/*
 * vornix_describe under limits on memory and threads: the first call either
 * hands over this machine's whole document or returns 0 with ENOMEM and a
 * sentence, and then a call made once the limit is lifted hands over the
 * whole document. A walk cut short is never kept as the machine.
 *
 *   limits
 *
 * Each case runs in a child of its own (the library keeps its document for
 * the life of the process), as does the reading it is held against. The
 * limits on threads (RLIMIT_NPROC, which root is exempt from) are set in a
 * child that has taken a user ID of its own, so that no other process
 * counts against them; without root those cases are skipped.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vornix/vornix.h"

struct Case {
  const char *what;
  int resource;
  rlim_t limit;
};

/* What a child saw: whether the first call failed, its errno and sentence,
 * and the document it had in the end. */
struct Seen {
  int ok;
  int firstFailed;
  int firstErrno;
  char sentence[256];
  char *document;
};

static int Become(uid_t uid) {
  return setgroups(0, NULL) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

static void WriteAll(int fd, const void *data, size_t size) {
  const char *p = data;
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n <= 0) _exit(3);
    p += n;
    size -= (size_t)n;
  }
}

/* In the child: the case's limit, the first call, the limit lifted, the
 * document. */
static void Child(const struct Case *c, uid_t uid, int out) {
  alarm(120);
  if (uid != 0 && !Become(uid)) _exit(4);
  struct rlimit lifted;
  if (c != NULL) {
    if (getrlimit(c->resource, &lifted) != 0) _exit(5);
    const struct rlimit tight = {c->limit, lifted.rlim_max};
    if (setrlimit(c->resource, &tight) != 0) _exit(5);
  }
  errno = 0;
  const size_t first = vornix_describe(NULL, 0);
  const int firstErrno = errno;
  char sentence[256] = {0};
  if (first == 0) snprintf(sentence, sizeof sentence, "%s", vornix_last_error());
  if (c != NULL && setrlimit(c->resource, &lifted) != 0) _exit(5);
  const size_t size = vornix_describe(NULL, 0);
  char *document = size != 0 ? malloc(size) : NULL;
  const int got = document != NULL && vornix_describe(document, size) == size;
  const int head[3] = {got, first == 0, firstErrno};
  WriteAll(out, head, sizeof head);
  WriteAll(out, sentence, sizeof sentence);
  const size_t length = got ? size - 1 : 0;
  WriteAll(out, &length, sizeof length);
  if (length > 0) WriteAll(out, document, length);
  _exit(0);
}

static int ReadAll(int fd, void *data, size_t size) {
  char *p = data;
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n <= 0) return 0;
    p += n;
    size -= (size_t)n;
  }
  return 1;
}

static struct Seen Run(const struct Case *c, uid_t uid) {
  struct Seen seen = {0};
  int fds[2];
  if (pipe(fds) != 0) return seen;
  const pid_t child = fork();
  if (child < 0) return seen;
  if (child == 0) {
    close(fds[0]);
    Child(c, uid, fds[1]);
  }
  close(fds[1]);
  int head[3];
  size_t length = 0;
  int read = ReadAll(fds[0], head, sizeof head) && ReadAll(fds[0], seen.sentence, sizeof seen.sentence) &&
             ReadAll(fds[0], &length, sizeof length);
  if (read && length > 0) {
    seen.document = calloc(1, length + 1);
    read = seen.document != NULL && ReadAll(fds[0], seen.document, length);
  }
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (read && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    seen.ok = head[0];
    seen.firstFailed = head[1];
    seen.firstErrno = head[2];
  } else {
    fprintf(stderr, "%s: the child ended with status %#x\n", c != NULL ? c->what : "reference", status);
  }
  return seen;
}

int main(void) {
  static const struct Case cases[] = {
      {"RLIMIT_AS 8 MiB", RLIMIT_AS, 8u << 20},   {"RLIMIT_AS 12 MiB", RLIMIT_AS, 12u << 20},
      {"RLIMIT_AS 16 MiB", RLIMIT_AS, 16u << 20}, {"RLIMIT_AS 20 MiB", RLIMIT_AS, 20u << 20},
      {"RLIMIT_AS 24 MiB", RLIMIT_AS, 24u << 20}, {"RLIMIT_AS 28 MiB", RLIMIT_AS, 28u << 20},
      {"RLIMIT_AS 32 MiB", RLIMIT_AS, 32u << 20}, {"RLIMIT_AS 36 MiB", RLIMIT_AS, 36u << 20},
      {"RLIMIT_AS 40 MiB", RLIMIT_AS, 40u << 20}, {"RLIMIT_NPROC 1", RLIMIT_NPROC, 1},
      {"RLIMIT_NPROC 2", RLIMIT_NPROC, 2},        {"RLIMIT_NPROC 4", RLIMIT_NPROC, 4},
      {"RLIMIT_NPROC 8", RLIMIT_NPROC, 8},
  };
  /* A user ID nobody else has, for the limits on threads. */
  const uid_t own = geteuid() == 0 ? (uid_t)(61000 + getpid() % 3000) : 0;
  int failures = 0, failedFirst = 0, ran = 0;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const struct Case *c = &cases[i];
    const uid_t uid = c->resource == RLIMIT_NPROC ? own : 0;
    if (c->resource == RLIMIT_NPROC && uid == 0) {
      printf("skipped %s: needs root, to take a user ID of its own\n", c->what);
      continue;
    }
    struct Seen seen = Run(c, uid);
    ++ran;
    /* Held against a reading of the same user's; a processor taken offline
     * or brought online between the two changes the machine, so the
     * reference is read on both sides. */
    struct Seen before = Run(NULL, uid), after = {0};
    int same = before.document != NULL && seen.document != NULL && strcmp(before.document, seen.document) == 0;
    if (!same) {
      after = Run(NULL, uid);
      same = after.document != NULL && seen.document != NULL && strcmp(after.document, seen.document) == 0;
    }
    int bad = 0;
    if (!seen.ok) {
      fprintf(stderr, "%s: no document once the limit was lifted\n", c->what);
      bad = 1;
    } else if (!same) {
      fprintf(stderr, "%s: the document is not the machine's (first call %s)\n", c->what,
              seen.firstFailed ? "failed" : "succeeded");
      bad = 1;
    }
    if (seen.firstFailed) {
      ++failedFirst;
      if (seen.firstErrno != ENOMEM || seen.sentence[0] == '\0') {
        fprintf(stderr, "%s: the first call returned 0 with errno %d and \"%s\"\n", c->what, seen.firstErrno,
                seen.sentence);
        bad = 1;
      }
    }
    printf("%s: %s%s%s\n", c->what, seen.firstFailed ? "0, ENOMEM: " : "the whole document",
           seen.firstFailed ? seen.sentence : "", bad ? " (WRONG)" : "");
    failures += bad;
    free(seen.document);
    free(before.document);
    free(after.document);
  }
  printf("%d of %d cases held; the first call failed in %d\n", ran - failures, ran, failedFirst);
  return failures == 0 ? 0 : 1;
}
