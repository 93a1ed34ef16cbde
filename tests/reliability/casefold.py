#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""The end-to-end fixture suite on a case-insensitive file system.

  casefold.py ZARVO E2E_DIR [fuse-inodes]
      mounts a case-folding file system, runs every fixture case of
      E2E_DIR/cases with its scratch tree inside it, and unmounts it;
      with fuse-inodes the inode numbers are left to FUSE (no use_ino),
      which gives one file another number under each spelling, as CIFS
      mounted noserverino does
  casefold.py serve BACKING MOUNTPOINT [fuse-inodes]
      the file system itself, in the foreground (needs fusepy)

The file system (FUSE) passes everything through to the directory
BACKING, but looks names up ignoring ASCII case, as vfat, CIFS/Samba or
ext4 with casefold do: names are stored as given and a directory search
shows the stored spelling, while "00FA0001.BSY" finds "00fa0001.bsy",
creating it exclusively fails with EEXIST, and so does a no-replace
rename onto it.

Cases whose trees hold two names that differ only in case cannot exist
on such a file system and are skipped, each with the reason.  The suite
skips as a whole (status 77) where FUSE cannot be used: no /dev/fuse, no
fusepy (the Debian package python3-fusepy) or no permission to mount.
"""

import concurrent.futures
import ctypes
import errno
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

FOLD = bytes.maketrans(b"abcdefghijklmnopqrstuvwxyz",
                       b"ABCDEFGHIJKLMNOPQRSTUVWXYZ")


def fold(name):
    return name.translate(FOLD)


# ---- the file system ----

def serve(backing, mountpoint, use_ino=True):
    import fusepy

    class CaseFolding(fusepy.Operations):
        """Passthrough to backing with names looked up ignoring case."""

        use_ns = True

        def __init__(self, root):
            self.root = os.fsencode(root)

        def _real(self, path):
            """The backing path of path: each component the entry whose
            name is spelled so, else one spelled so ignoring case, else
            (a name to create) as given."""
            real = self.root
            for comp in path.encode("latin-1").split(b"/"):
                if not comp:
                    continue
                cand = os.path.join(real, comp)
                if not os.path.lexists(cand):
                    try:
                        names = os.listdir(real)
                    except OSError:
                        names = []
                    for n in names:
                        if fold(n) == fold(comp):
                            cand = os.path.join(real, n)
                            break
                real = cand
            return real

        def _new(self, path):
            """The backing path for a new entry; EEXIST when the
            directory holds the name in any spelling."""
            head, _, name = path.rpartition("/")
            real = self._real(path)
            if os.path.lexists(real):
                raise fusepy.FuseOSError(errno.EEXIST)
            return os.path.join(self._real(head or "/"),
                                name.encode("latin-1"))

        def _call(self, fn, *args, **kw):
            try:
                return fn(*args, **kw)
            except OSError as e:
                raise fusepy.FuseOSError(e.errno or errno.EIO)

        def getattr(self, path, fh=None):
            st = self._call(os.lstat, self._real(path)) if fh is None else \
                self._call(os.fstat, fh)
            attrs = {k: getattr(st, k) for k in (
                "st_mode", "st_nlink", "st_uid", "st_gid", "st_size",
                "st_ino", "st_rdev", "st_blocks")}
            attrs.update(st_atime=st.st_atime_ns, st_mtime=st.st_mtime_ns,
                         st_ctime=st.st_ctime_ns)
            return attrs

        def readdir(self, path, fh):
            names = self._call(os.listdir, self._real(path))
            return [".", ".."] + [n.decode("latin-1") for n in names]

        def access(self, path, amode):
            if not os.access(self._real(path), amode):
                raise fusepy.FuseOSError(errno.EACCES)
            return 0

        def mkdir(self, path, mode):
            return self._call(os.mkdir, self._new(path), mode)

        def rmdir(self, path):
            return self._call(os.rmdir, self._real(path))

        def unlink(self, path):
            return self._call(os.unlink, self._real(path))

        def symlink(self, target, source):
            return self._call(os.symlink, source.encode("latin-1"),
                              self._new(target))

        def readlink(self, path):
            return self._call(os.readlink, self._real(path)).decode(
                "latin-1")

        def rename(self, old, new):
            src = self._real(old)
            dst = self._real(new)  # an existing entry keeps its spelling
            return self._call(os.rename, src, dst)

        def link(self, target, source):
            return self._call(os.link, self._real(source), self._new(target))

        def chmod(self, path, mode):
            return self._call(os.chmod, self._real(path), mode)

        def chown(self, path, uid, gid):
            return self._call(os.lchown, self._real(path), uid, gid)

        def utimens(self, path, times=None):
            return self._call(os.utime, self._real(path), ns=times,
                              follow_symlinks=False) if times else \
                self._call(os.utime, self._real(path))

        def truncate(self, path, length, fh=None):
            if fh is not None:
                return self._call(os.ftruncate, fh, length)
            return self._call(os.truncate, self._real(path), length)

        def open(self, path, flags):
            return self._call(os.open, self._real(path), flags)

        def create(self, path, mode, fi=None):
            return self._call(os.open, self._new(path),
                              os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)

        def read(self, path, size, offset, fh):
            return self._call(os.pread, fh, size, offset)

        def write(self, path, data, offset, fh):
            return self._call(os.pwrite, fh, data, offset)

        def flush(self, path, fh):
            return 0

        def release(self, path, fh):
            return self._call(os.close, fh)

        def fsync(self, path, datasync, fh):
            return self._call(os.fsync, fh)

        def fsyncdir(self, path, datasync, fh):
            fd = self._call(os.open, self._real(path), os.O_RDONLY)
            try:
                return self._call(os.fsync, fd)
            finally:
                os.close(fd)

        def statfs(self, path):
            st = os.statvfs(self._real(path))
            return {k: getattr(st, k) for k in (
                "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")}

    # Nothing cached by the kernel: each lookup asks again, so a name
    # created in one spelling is found at once in every other.  With
    # use_ino the backing file's inode number is shown, else FUSE's own
    # number for each path, another for each spelling.
    fusepy.FUSE(CaseFolding(backing), mountpoint, foreground=True,
                encoding="latin-1", use_ino=use_ino, attr_timeout=0,
                entry_timeout=0, negative_timeout=0,
                fsname="zarvo-casefold")


# ---- mounting ----

def fuse_python():
    """A Python that has fusepy (Debian's python3-fusepy is installed for
    the system's python3), or None."""
    for py in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
        if py and os.path.exists(py) and subprocess.run(
                [py, "-c", "import fusepy"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0:
            return py
    return None


def mount(backing, mnt, mode):
    """Starts the file system (mode: [] or ["fuse-inodes"]); (process,
    None) or (None, why not)."""
    if not os.path.exists("/dev/fuse"):
        return None, "there is no /dev/fuse"
    py = fuse_python()
    if py is None:
        return None, ("fusepy is not installed (install the Debian package "
                      "python3-fusepy)")
    log = open(os.path.join(os.path.dirname(backing), "fuse.log"), "wb")

    def end_with_us():  # the file system ends when this suite is killed
        libc = ctypes.CDLL(None)
        libc.prctl(1, 15)  # PR_SET_PDEATHSIG, SIGTERM

    proc = subprocess.Popen([py, os.path.abspath(__file__), "serve", backing,
                             mnt] + mode, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=subprocess.STDOUT, preexec_fn=end_with_us)
    for _ in range(100):
        if os.path.ismount(mnt):
            return proc, None
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    stop(proc, mnt)
    with open(log.name, errors="replace") as f:
        said = f.read().strip().splitlines()
    return None, "FUSE cannot be mounted here: %s" % (
        said[-1] if said else "no mount appeared")


def stop(proc, mnt):
    """Unmounts and ends the file system's process (ours, by its id)."""
    if os.path.ismount(mnt):
        for cmd in (["fusermount", "-u", "-z", mnt], ["umount", "-l", mnt]):
            try:
                if subprocess.run(cmd, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0:
                    break
            except OSError:
                pass
    if proc is not None:
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# ---- the file system behaves as a case-insensitive one ----

def self_test(mnt, fuse_inodes):
    """Problems with the mount's case folding; [] when it behaves as
    vfat does (and, with fuse_inodes, numbers one file differently under
    each spelling)."""
    problems = []
    d = os.path.join(mnt, "selftest")
    os.mkdir(d)
    with open(os.path.join(d, "00fa0001.bsy"), "wb") as f:
        f.write(b"1 X\n")
    try:
        os.close(os.open(os.path.join(d, "00FA0001.BSY"),
                         os.O_WRONLY | os.O_CREAT | os.O_EXCL))
        problems.append("an exclusive create in another case succeeded")
    except FileExistsError:
        pass
    if not os.path.exists(os.path.join(d, "00Fa0001.Bsy")):
        problems.append("a lookup in another case finds nothing")
    same = (os.stat(os.path.join(d, "00fa0001.bsy")).st_ino ==
            os.stat(os.path.join(d, "00FA0001.BSY")).st_ino)
    if same == fuse_inodes:
        problems.append("one file has %s inode number under two spellings"
                        % ("one" if same else "another"))
    open(os.path.join(d, "t.tmp"), "wb").close()
    libc = ctypes.CDLL(None, use_errno=True)
    rc = libc.renameat2(-100, os.fsencode(os.path.join(d, "t.tmp")), -100,
                        os.fsencode(os.path.join(d, "00FA0001.BSY")), 1)
    if rc == 0 or ctypes.get_errno() != errno.EEXIST:
        problems.append("a no-replace rename onto another case gave %s" %
                        ("success" if rc == 0 else
                         errno.errorcode.get(ctypes.get_errno())))
    if sorted(os.listdir(d)) != ["00fa0001.bsy", "t.tmp"]:
        problems.append("the search shows %r" % sorted(os.listdir(d)))
    shutil.rmtree(d)
    return problems


# ---- the fixture cases ----

def case_clash(case_dir):
    """Two names in one directory of the case's trees that differ only
    in case, or None."""
    for tree in ("in", "out"):
        top = os.path.join(case_dir, tree)
        for dirpath, dirnames, filenames in os.walk(top):
            seen = {}
            for n in dirnames + filenames:
                k = fold(os.fsencode(n))
                if k in seen:
                    return "%s/%s holds both %s and %s" % (
                        tree, os.path.relpath(dirpath, top), seen[k], n)
                seen[k] = n
    return None


# A hang guard, not a time limit: eight cases at once share one FUSE
# server, so a table case of twenty runs takes minutes on a loaded host.
CASE_TIMEOUT = 900


def run_case(zarvo, runner, case_dir, tmp):
    env = dict(os.environ, TMPDIR=tmp)
    p = subprocess.run(["bash", runner, zarvo, case_dir], env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=CASE_TIMEOUT)
    return p.returncode, p.stdout.decode("latin-1")


def main(argv):
    if len(argv) in (4, 5) and argv[1] == "serve":
        serve(argv[2], argv[3], argv[4:] != ["fuse-inodes"])
        return 0
    zarvo = os.path.abspath(argv[1])
    e2e = os.path.abspath(argv[2])
    mode = argv[3:]
    if mode not in ([], ["fuse-inodes"]):
        print("unknown mode %s" % " ".join(mode))
        return 2
    tag = "case_insensitive" + ("_fuse_inodes" if mode else "")
    runner = os.path.join(e2e, "run_case.sh")
    scratch = tempfile.mkdtemp(prefix="zarvo-casefold-")
    backing, mnt = os.path.join(scratch, "backing"), os.path.join(scratch,
                                                                  "mnt")
    os.mkdir(backing)
    os.mkdir(mnt)
    proc, why = mount(backing, mnt, mode)
    if proc is None:
        shutil.rmtree(scratch, ignore_errors=True)
        print("SKIP: %s" % why)
        return 77
    try:
        problems = self_test(mnt, bool(mode))
        if problems:
            for p in problems:
                print("FAIL: the case-folding file system: %s" % p)
            return 1
        tmp = os.path.join(mnt, "tmp")
        os.mkdir(tmp)
        cases = sorted(os.path.join(e2e, "cases", c)
                       for c in os.listdir(os.path.join(e2e, "cases")))
        skipped, runnable = [], []
        for c in cases:
            clash = case_clash(c)
            if clash:
                skipped.append((os.path.basename(c), "names that differ only "
                                "in case cannot both exist: " + clash))
            else:
                runnable.append(c)
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            results = list(pool.map(
                lambda c: (c,) + run_case(zarvo, runner, c, tmp), runnable))
    finally:
        stop(proc, mnt)
        shutil.rmtree(scratch, ignore_errors=True)
    passed, failed, busy = 0, [], 0
    for c, status, out in results:
        name = os.path.basename(c)
        if status == 0:
            passed += 1
        elif status == 77:
            skipped.append((name, out.strip().splitlines()[-1]
                            if out.strip() else "skipped by its setup"))
        else:
            failed.append((name, out))
            # The runner shows the differences as diff does, of text or
            # of od -c: the words are counted on each side without
            # offsets and spaces.
            def side(mark):
                return re.sub(r"\s+", "", "".join(
                    re.sub(r"^. ?(?:[0-7]{7})?", "", line)
                    for line in out.splitlines() if line.startswith(mark)))
            if side(">").count("Nodebusy") > side("<").count("Nodebusy"):
                busy += 1
    for n, (name, out) in enumerate(failed):
        if n < 5:
            print("---- %s failed on the case-insensitive file system:" %
                  name)
            print(out.rstrip())
        else:
            print("---- %s failed too: %s" % (
                name, " / ".join(out.strip().splitlines()[:2])))
    for name, why in skipped:
        print("skipped %s: %s" % (name, why))
    if failed:
        print("case-insensitive file system: %d of %d cases fail, %d of "
              "them with a \"Node busy\" that a case-sensitive file system "
              "does not give" % (len(failed), len(results), busy))
    print("%s: %d passed, %d failed, %d skipped" %
          (tag, passed, len(failed), len(skipped)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
