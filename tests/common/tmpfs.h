#pragma once
// A small file system of a test's own, for full disks: a tmpfs of a given size
// mounted on a fresh folder and unmounted when the object goes. Mounting needs
// root; where it is refused, Mounted() is false and Problem() says why:
//
//   TTmpfs disk(64 * 1024);
//   if (!disk.Mounted()) GTEST_SKIP() << disk.Problem();
//   disk.Fill(0);  // another program took every byte
//   ... write disk.filePath("x") and expect it to fail ...

#include <QString>
#include <QTemporaryDir>
#include <string>

class TTmpfs {
public:
  // bytes: the size of the file system; the kernel rounds it up to whole pages.
  explicit TTmpfs(qint64 bytes);
  ~TTmpfs();
  TTmpfs(const TTmpfs&) = delete;
  TTmpfs& operator=(const TTmpfs&) = delete;

  bool Mounted() const { return IsMounted; }
  // Why it is not mounted.
  const std::string& Problem() const { return Why; }
  // The mount point, and a name inside it.
  QString path() const { return Folder.path(); }
  QString filePath(const QString& name) const { return Folder.filePath(name); }

  // Bytes free for files now.
  qint64 Available() const;
  // Fills the file system with a hidden filler file, as another program
  // would, until at least `free` and less than one block more are left
  // (exactly `free` for whole blocks). Returns the bytes left.
  qint64 Fill(qint64 free = 0);
  // Removes the filler files: the space is back.
  void Unfill();

private:
  QTemporaryDir Folder;
  bool IsMounted = false;
  std::string Why;
  int Fillers = 0;
};
