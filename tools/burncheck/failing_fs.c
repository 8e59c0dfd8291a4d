/* failing_fs: a FUSE file system of one file, "disk", that passes reads and
 * writes through to a backing file and fails the writes that touch a byte
 * range the checker chooses, as a USB stick with a bad block does. A loop
 * device over MOUNT/disk is then a block device that fails at that block.
 *
 *   failing_fs BACKING MOUNTPOINT   (runs in the foreground until unmounted)
 *
 * Writing "FIRST END" (decimal byte offsets) to MOUNT/ctl makes every write
 * touching [FIRST, END) fail with EIO; "0 0" makes the disk sound again.
 * Reads never fail, so the checker's readers see what the disk holds. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* backing;
static int backing_fd = -1;
static long long fail_first = 0, fail_end = 0;
static char ctl_text[64] = "0 0\n";

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path, "/disk") == 0) {
    struct stat b;
    if (fstat(backing_fd, &b) != 0) return -errno;
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    st->st_size = b.st_size;
    st->st_blocks = b.st_blocks;
    return 0;
  }
  if (strcmp(path, "/ctl") == 0) {
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    st->st_size = (off_t)strlen(ctl_text);
    return 0;
  }
  return -ENOENT;
}

static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
  (void)off;
  (void)fi;
  (void)flags;
  if (strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, ".", NULL, 0, 0);
  fill(buf, "..", NULL, 0, 0);
  fill(buf, "disk", NULL, 0, 0);
  fill(buf, "ctl", NULL, 0, 0);
  return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi) {
  if (strcmp(path, "/disk") != 0 && strcmp(path, "/ctl") != 0) return -ENOENT;
  /* No page cache of FUSE's own: every read and write of the loop device
   * reaches this process, and the backing file is always what the disk
   * holds. */
  fi->direct_io = 1;
  return 0;
}

static int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
  (void)fi;
  (void)size;
  /* The control file is rewritten whole; the disk keeps its size. */
  return strcmp(path, "/ctl") == 0 ? 0 : -EPERM;
}

static int fs_read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
  (void)fi;
  if (strcmp(path, "/ctl") == 0) {
    const size_t len = strlen(ctl_text);
    if ((size_t)off >= len) return 0;
    if (size > len - (size_t)off) size = len - (size_t)off;
    memcpy(buf, ctl_text + off, size);
    return (int)size;
  }
  const ssize_t n = pread(backing_fd, buf, size, off);
  return n < 0 ? -errno : (int)n;
}

static int fs_write(const char* path, const char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
  (void)fi;
  if (strcmp(path, "/ctl") == 0) {
    char text[64];
    const size_t n = size < sizeof text - 1 ? size : sizeof text - 1;
    memcpy(text, buf, n);
    text[n] = '\0';
    long long first = 0, end = 0;
    if (off != 0 || sscanf(text, "%lld %lld", &first, &end) != 2 || first < 0 || end < first) return -EINVAL;
    fail_first = first;
    fail_end = end;
    snprintf(ctl_text, sizeof ctl_text, "%lld %lld\n", first, end);
    return (int)size;
  }
  if (fail_end > fail_first && off < fail_end && off + (off_t)size > fail_first) return -EIO;
  const ssize_t n = pwrite(backing_fd, buf, size, off);
  return n < 0 ? -errno : (int)n;
}

static int fs_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
  (void)fi;
  if (strcmp(path, "/disk") != 0) return 0;
  return (datasync ? fdatasync(backing_fd) : fsync(backing_fd)) != 0 ? -errno : 0;
}

static const struct fuse_operations ops = {
    .getattr = fs_getattr,
    .readdir = fs_readdir,
    .open = fs_open,
    .truncate = fs_truncate,
    .read = fs_read,
    .write = fs_write,
    .fsync = fs_fsync,
};

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: failing_fs BACKING MOUNTPOINT\n");
    return 2;
  }
  backing = argv[1];
  backing_fd = open(backing, O_RDWR | O_CLOEXEC);
  if (backing_fd < 0) {
    perror(backing);
    return 1;
  }
  /* Foreground and single-threaded: the checker owns the process and
   * unmounts it when the sequence ends. */
  char* args[] = {argv[0], "-f", "-s", argv[2], NULL};
  return fuse_main(4, args, &ops, NULL);
}
