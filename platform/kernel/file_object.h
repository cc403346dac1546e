// Open files behind CreateFileA handles, and the process-wide record of who has which
// file open with which access and sharing (Windows checks sharing; Linux does not).
#pragma once

#include <sys/types.h>

#include "kernel/kernel_handles.h"

namespace plx {

class FileObject : public KernelObject {
 public:
  FileObject(int fd, DWORD access, DWORD share, dev_t dev, ino_t ino);
  ~FileObject() override;

  bool close() override;
  bool write(const void* data, DWORD size, DWORD* done) override;
  bool read(void* data, DWORD size, DWORD* done) override;
  bool flush() override;
  // SetFilePointer's move; false with the last error set (position unchanged).
  bool seek(int64_t distance, DWORD method, int64_t* position);

 private:
  friend class ShareTable;
  int fd_;
  const DWORD access_;
  const DWORD share_;
  const dev_t dev_;
  const ino_t ino_;
};

// True when no open handle of the file (dev, ino) forbids deleting or renaming it, that
// is, every one of them was opened with FILE_SHARE_DELETE.
bool file_may_be_deleted(dev_t dev, ino_t ino);

}  // namespace plx
