/* Drives the file-protection plug-in the way the suite's daemon does: loads
 * the library with dlopen, resolves the exports with dlsym and calls a few of
 * them, then shows what they left behind: the scene JSON, the policy texts,
 * the calls that reached the interpreter and the plug-in manager, and the
 * syslog records (read from its own socket at /dev/log).
 *
 *   filectl_demo LIBRARY DIRECTORY PROGRAM [ADMIN_SCRIPT]
 *
 * Must run as /usr/sbin/zelvo-daemon, the only program the plug-in serves,
 * with the scene documents in place (demo/run-demo.sh lays them out). When
 * ADMIN_SCRIPT is given, it runs with sh after the plug-in calls, while the
 * syslog records are still collected: an administrator at work with the
 * tool. */
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zelvo_scene_filectl.h"

#define SYSLOG_PATH "/dev/log"
#define MARKER "filectl-demo-done"

/* ---- syslog records ------------------------------------------------------ */

struct records {
  pthread_mutex_t lock;
  char **lines;
  size_t count, cap;
  int fd;
};

static struct records g_records = {PTHREAD_MUTEX_INITIALIZER, NULL, 0, 0, -1};

static void add_record(const char *data, size_t n) {
  char *copy = malloc(n + 1);
  if (!copy) return;
  memcpy(copy, data, n);
  copy[n] = 0;
  pthread_mutex_lock(&g_records.lock);
  if (g_records.count == g_records.cap) {
    size_t cap = g_records.cap ? 2 * g_records.cap : 64;
    char **grown = realloc(g_records.lines, cap * sizeof *grown);
    if (!grown) {
      pthread_mutex_unlock(&g_records.lock);
      free(copy);
      return;
    }
    g_records.lines = grown;
    g_records.cap = cap;
  }
  g_records.lines[g_records.count++] = copy;
  pthread_mutex_unlock(&g_records.lock);
}

/* Collects datagrams until the marker arrives: the plug-in blocks on a full
 * socket queue, so the records must be read while it runs. */
static void *collect_records(void *unused) {
  static char buf[65536];
  (void)unused;
  for (;;) {
    ssize_t n = recv(g_records.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((size_t)n >= strlen(MARKER) && memcmp(buf + n - strlen(MARKER), MARKER, strlen(MARKER)) == 0) break;
    add_record(buf, (size_t)n);
  }
  return NULL;
}

static int bind_syslog(void) {
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, SYSLOG_PATH, sizeof addr.sun_path - 1);
  unlink(SYSLOG_PATH);
  g_records.fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (g_records.fd < 0 || bind(g_records.fd, (struct sockaddr *)&addr, sizeof addr) != 0) {
    fprintf(stderr, "cannot bind %s: %s\n", SYSLOG_PATH, strerror(errno));
    return -1;
  }
  return 0;
}

static void send_marker(void) {
  struct sockaddr_un addr;
  const char *record = "<47>Jan 01 00:00:00 filectl-demo[1]: " MARKER;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, SYSLOG_PATH, sizeof addr.sun_path - 1);
  if (fd < 0 || sendto(fd, record, strlen(record), 0, (struct sockaddr *)&addr, sizeof addr) < 0)
    fprintf(stderr, "cannot send to %s: %s\n", SYSLOG_PATH, strerror(errno));
  if (fd >= 0) close(fd);
}

/* ---- output -------------------------------------------------------------- */

static void heading(const char *title) { printf("\n==== %s ====\n", title); }

static void print_file(const char *title, const char *path) {
  char buf[4096];
  size_t n;
  int last = '\n';
  FILE *f = fopen(path, "rb");
  heading(title);
  printf("(%s)\n", path);
  if (!f) {
    printf("<missing: %s>\n", strerror(errno));
    return;
  }
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    fwrite(buf, 1, n, stdout);
    last = (unsigned char)buf[n - 1];
  }
  fclose(f);
  if (last != '\n') printf("\n<no newline at end of file>\n");
}

static void print_option(const SceneOption *o) {
  printf("    option: scene=%s policy_sync=%d reset=%d\n", o->scene ? o->scene : "NULL", (int)o->policy_sync,
         (int)o->reset);
}

/* ---- the library --------------------------------------------------------- */

struct filectl {
  int (*add_by_path)(const char *, const SceneOption *);
  char **(*get_policy)(int *, const SceneOption *);
  int (*exception_add)(uint32_t, const char *, int, const char *, const SceneOption *);
  ExceptionPolicyEntry *(*exception_get)(int *, const SceneOption *);
  void (*exception_free)(ExceptionPolicyEntry *, int);
  int (*set_module_status)(uint32_t, const SceneOption *);
  int (*get_module_status)(const SceneOption *);
};

/* dlsym hands back an object pointer; copying it keeps ISO C happy. */
static int resolve(void *handle, const char *name, void *fn, size_t size) {
  void *sym = dlsym(handle, name);
  if (!sym) {
    fprintf(stderr, "missing export %s\n", name);
    return -1;
  }
  memcpy(fn, &sym, size);
  return 0;
}

#define RESOLVE(handle, lib, field, name) resolve(handle, name, &(lib)->field, sizeof (lib)->field)

static int load(const char *path, struct filectl *lib) {
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
    return -1;
  }
  return RESOLVE(handle, lib, add_by_path, "zelvo_scene_add_by_path_filectl") |
         RESOLVE(handle, lib, get_policy, "zelvo_scene_get_policy_filectl") |
         RESOLVE(handle, lib, exception_add, "zelvo_scene_exception_add_filectl") |
         RESOLVE(handle, lib, exception_get, "zelvo_scene_exception_get_policy_filectl") |
         RESOLVE(handle, lib, exception_free, "zelvo_scene_exception_policy_free_filectl") |
         RESOLVE(handle, lib, set_module_status, "zelvo_scene_set_module_status_filectl") |
         RESOLVE(handle, lib, get_module_status, "zelvo_scene_get_module_status_filectl");
}

static void run_calls(const struct filectl *lib, const char *directory, const char *program) {
  /* Incremental apply, as the daemon asks for it day to day; the plug-in
   * falls back to a full apply while the scene has no policy text yet. */
  const SceneOption zyv = {NULL, 0, 0};
  int count = 0, i;
  char **paths;
  ExceptionPolicyEntry *entries;

  heading("calls");
  printf("zelvo_scene_add_by_path_filectl(\"%s\") = %d\n", directory, lib->add_by_path(directory, &zyv));
  print_option(&zyv);
  printf("zelvo_scene_exception_add_filectl(2, \"%s\", 1, \"%s\") = %d\n", directory, program,
         lib->exception_add(2, directory, 1, program, &zyv));
  print_option(&zyv);

  paths = lib->get_policy(&count, &zyv);
  printf("zelvo_scene_get_policy_filectl() = %d path(s)\n", paths ? count : 0);
  for (i = 0; paths && i < count; ++i) {
    printf("    %s\n", paths[i]);
    free(paths[i]);
  }
  free(paths);

  entries = lib->exception_get(&count, &zyv);
  printf("zelvo_scene_exception_get_policy_filectl() = %d allow-list(s)\n", entries ? count : 0);
  for (i = 0; entries && i < count; ++i) {
    uint64_t k;
    printf("    %s:", entries[i].resource);
    for (k = 0; k < entries[i].count; ++k) printf(" %s", entries[i].items[k]);
    printf("\n");
  }
  if (entries) lib->exception_free(entries, count);

  printf("zelvo_scene_set_module_status_filectl(0) = %d\n", lib->set_module_status(0, &zyv));
  printf("zelvo_scene_get_module_status_filectl() = %d\n", lib->get_module_status(&zyv));
  printf("zelvo_scene_set_module_status_filectl(1) = %d\n", lib->set_module_status(1, &zyv));
  printf("zelvo_scene_get_module_status_filectl() = %d\n", lib->get_module_status(&zyv));
}

static void run_admin_script(const char *script) {
  pid_t pid;
  int status = 0;
  heading("administrator");
  fflush(stdout);
  pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", script, (char *)NULL);
    _exit(127);
  }
  if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fprintf(stderr, "administrator script failed\n");
}

int main(int argc, char **argv) {
  struct filectl lib;
  pthread_t reader;
  size_t i;

  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: %s LIBRARY DIRECTORY PROGRAM [ADMIN_SCRIPT]\n", argv[0]);
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (bind_syslog() != 0) return 1;
  if (pthread_create(&reader, NULL, collect_records, NULL) != 0) {
    fprintf(stderr, "cannot start the syslog reader\n");
    return 1;
  }
  if (load(argv[1], &lib) != 0) return 1;

  run_calls(&lib, argv[2], argv[3]);
  if (argc == 5) run_admin_script(argv[4]);

  send_marker();
  pthread_join(reader, NULL);
  close(g_records.fd);
  unlink(SYSLOG_PATH);

  print_file("scene JSON", "/etc/zelvo-scene/scene/zyv_filectl.json");
  print_file("policy text", "/etc/zelvo-scene/policy/zyv_filectl.json.policy");
  print_file("self-protection policy text (rendered on the first save)",
             "/etc/zelvo-scene/policy/zelvo_self_protect.json.policy");
  print_file("interpreter and plug-in manager calls", "/run/zelvo-standin/calls");
  heading("syslog records");
  for (i = 0; i < g_records.count; ++i) {
    printf("%s\n", g_records.lines[i]);
    free(g_records.lines[i]);
  }
  free(g_records.lines);
  return 0;
}
