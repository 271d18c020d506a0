/* Shared by the stand-in libraries: every call is appended as one line to
 * "<dir>/calls" and answered with a result the test chose.
 *
 * <dir> is $ZELVO_STANDIN_DIR, else "/run/zelvo-standin".
 *
 * Line: the function name, then each argument after one blank. Argument
 * bytes 0x21..0x7e other than '\' are written as they are, every other byte
 * as \xHH (lowercase hex), a NULL pointer as \N; so arguments never contain
 * a blank and an empty argument is an empty field. Integers are decimal.
 *
 * Result: "<dir>/<function>.ret" holds integers separated by white space; the
 * n-th call (counted in "<dir>/<function>.count" since the test wrote the
 * file) gets the n-th one, the last one repeating. Missing or unreadable: 0.
 */
#ifndef ZELVO_STANDIN_RECORD_H
#define ZELVO_STANDIN_RECORD_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static inline const char *standin_dir(void) {
  const char *dir = getenv("ZELVO_STANDIN_DIR");
  return dir && *dir ? dir : "/run/zelvo-standin";
}

/* Growing line buffer; on allocation failure the line is dropped. */
struct standin_line {
  char *data;
  size_t len, cap;
  int failed;
};

static inline void standin_put(struct standin_line *l, const char *s, size_t n) {
  if (l->failed) return;
  if (l->len + n + 1 > l->cap) {
    size_t cap = l->cap ? l->cap : 128;
    while (cap < l->len + n + 1) cap *= 2;
    char *p = realloc(l->data, cap);
    if (!p) {
      l->failed = 1;
      return;
    }
    l->data = p;
    l->cap = cap;
  }
  memcpy(l->data + l->len, s, n);
  l->len += n;
  l->data[l->len] = 0;
}

static inline void standin_put_arg(struct standin_line *l, const char *arg) {
  standin_put(l, " ", 1);
  if (!arg) {
    standin_put(l, "\\N", 2);
    return;
  }
  for (const unsigned char *p = (const unsigned char *)arg; *p; ++p) {
    if (*p >= 0x21 && *p <= 0x7e && *p != '\\') {
      standin_put(l, (const char *)p, 1);
    } else {
      char esc[5];
      snprintf(esc, sizeof esc, "\\x%02x", *p);
      standin_put(l, esc, 4);
    }
  }
}

static inline void standin_put_int(struct standin_line *l, long v) {
  char buf[32];
  int n = snprintf(buf, sizeof buf, " %ld", v);
  standin_put(l, buf, (size_t)n);
}

static inline int standin_path(char *out, size_t size, const char *name, const char *suffix) {
  int n = snprintf(out, size, "%s/%s%s", standin_dir(), name, suffix);
  return n > 0 && (size_t)n < size;
}

/* Appends the line (and a line feed) in one write. */
static inline void standin_append(struct standin_line *l) {
  char path[4096];
  if (l->failed || !standin_path(path, sizeof path, "calls", "")) goto out;
  mkdir(standin_dir(), 0755);
  standin_put(l, "\n", 1);
  if (l->failed) goto out;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t w;
    do w = write(fd, l->data, l->len);
    while (w < 0 && errno == EINTR);
    close(fd);
  }
out:
  free(l->data);
  l->data = NULL;
}

static inline int standin_read_small(const char *path, char *buf, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t len = 0;
  while (len + 1 < size) {
    ssize_t n = read(fd, buf + len, size - 1 - len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    len += (size_t)n;
  }
  close(fd);
  buf[len] = 0;
  return (int)len;
}

static inline int standin_result(const char *function) {
  char path[4096], count_path[4096], buf[8192];
  if (!standin_path(path, sizeof path, function, ".ret") ||
      !standin_path(count_path, sizeof count_path, function, ".count"))
    return 0;
  if (standin_read_small(path, buf, sizeof buf) < 0) return 0;

  char count_buf[32];
  long index = 0;
  if (standin_read_small(count_path, count_buf, sizeof count_buf) > 0) index = strtol(count_buf, NULL, 10);
  int fd = open(count_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    int n = snprintf(count_buf, sizeof count_buf, "%ld\n", index + 1);
    if (write(fd, count_buf, (size_t)n) < 0) { /* the next call repeats this result */ }
    close(fd);
  }

  long result = 0;
  char *p = buf;
  for (long i = 0; i <= index; ++i) {
    char *end;
    long v = strtol(p, &end, 10);
    if (end == p) break; /* no more values: the last one repeats */
    result = v;
    p = end;
  }
  return (int)result;
}

#endif
