/* A program that uses kswdll as another program would: it loads the library at run time and calls
   the single-file patch functions, the file hash and zlib's compress2 through the exported names
   only, with its own copies of the records it needs.
     patch_api_client LIBRARY FOLDER                     build, inspect, apply, hash, compress
     patch_api_client LIBRARY FOLDER apply PATCH OLD NEW apply a patch made elsewhere (another build)
   FOLDER is an existing scratch folder (ASCII path); the first form leaves old.bin, new.bin and the
   patch p.ksw between them there. Exit code 0 when every check passed.
   Plain C over library_loader.h, so that a Windows program can be built from it as it stands. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "library_loader.h"

typedef struct {
  uint32_t milliseconds, seconds, minutes, hours, day, month, year, zone;
} Tm;

/* The library's PatchFileInfo, field for field. */
typedef struct {
  uint32_t reserved;
  uint32_t crc;
  uint64_t size;
  Tm date;
  uint32_t hasCRC, hasMD5, hasSHA1, hasSHA256;
  uint64_t inPlaceBytes, movedBytes;
  uint32_t status, singlePatch;
  uint8_t md5[16], sha1[20], sha256[32];
} FileInfo;

typedef int (*BuildFn)(const char*, const char*, const char*);
typedef int (*ApplyFn)(const char*, uint32_t, const char*, const char*, int*, int*, char*, int);
typedef int (*InfoFn)(const char*, uint32_t*, char*, int, FileInfo*, char*, int, FileInfo*, uint32_t, uint32_t,
                      char*, int, uint32_t*, uint32_t*, void*, int);
typedef int (*HashFn)(const uint16_t*, uint64_t, uint32_t, uint32_t*, uint32_t, uint8_t*, uint32_t, uint8_t*, void**);
typedef int (*Compress2Fn)(unsigned char*, unsigned long*, const unsigned char*, unsigned long, int);
typedef unsigned long (*CompressBoundFn)(unsigned long);
typedef int (*InflateInitFn)(z_streamp, const char*, int);
typedef int (*InflateFn)(z_streamp, int);
typedef int (*InflateEndFn)(z_streamp);
typedef const char* (*VersionFn)(void);
typedef uint32_t (*Crc32Fn)(uint32_t, const void*, uint32_t);

static int failures = 0;

static void Check(int ok, const char* what) {
  printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

static void Join(char* out, size_t room, const char* folder, const char* name) {
  if (strlen(folder) + strlen(name) + 2 > room) {
    fprintf(stderr, "path too long: %s\n", folder);
    exit(2);
  }
  memcpy(out, folder, strlen(folder));
  out[strlen(folder)] = '/';
  memcpy(out + strlen(folder) + 1, name, strlen(name) + 1);
}

static int WriteBytes(const char* path, const unsigned char* data, size_t n) {
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  int ok = fwrite(data, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

static unsigned char* ReadBytes(const char* path, size_t* n) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  size_t room = 1 << 16, used = 0;
  unsigned char* data = (unsigned char*)malloc(room);
  size_t got;
  while (data && (got = fread(data + used, 1, room - used, f)) > 0) {
    used += got;
    if (used == room) data = (unsigned char*)realloc(data, room *= 2);
  }
  fclose(f);
  *n = used;
  return data;
}

static int SameContent(const char* a, const char* b) {
  size_t na = 0, nb = 0;
  unsigned char* da = ReadBytes(a, &na);
  unsigned char* db = ReadBytes(b, &nb);
  int same = da && db && na == nb && memcmp(da, db, na) == 0;
  free(da);
  free(db);
  return same;
}

#define FIND(type, var, name)                                     \
  type var = (type)KswFindFunction(library, name);               \
  Check(var != NULL, "the library exports " name);                \
  if (!var) return 1

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s LIBRARY FOLDER [apply PATCH OLD NEW]\n", argv[0]);
    return 2;
  }
  void* library = KswLoadLibrary(argv[1]);
  if (!library) return 1;
  const char* folder = argv[2];
  FIND(BuildFn, build, "BuildPatchFromTwoFile");
  FIND(ApplyFn, apply, "ApplyMonofilePatch");
  FIND(InfoFn, info, "GetKswMonoPatchInfoStruct");
  FIND(HashFn, hash, "ComputeHashFile");
  FIND(Compress2Fn, compress2_, "compress2");
  FIND(CompressBoundFn, compressBound_, "compressBound");
  FIND(InflateInitFn, inflateInit_, "inflateInit_");
  FIND(InflateFn, inflate_, "inflate");
  FIND(InflateEndFn, inflateEnd_, "inflateEnd");
  FIND(VersionFn, zlibVersion_, "zlibVersion");
  FIND(Crc32Fn, crc32_, "ZtkCrc32");

  char text[1024];
  int moment = -1, number = -1;
  if (argc >= 7 && strcmp(argv[3], "apply") == 0) {
    /* A patch made by another build: applied next to its old file, compared with the new one. */
    char out[1024], rebuilt[1024];
    const char* name = strrchr(argv[6], '/');
    Join(out, sizeof out, folder, "foreign-out");
    Join(rebuilt, sizeof rebuilt, out, name ? name + 1 : argv[6]);
    remove(rebuilt);
    int r = apply(argv[5], 1, argv[4], out, &moment, &number, text, sizeof text);
    if (!r) printf("%s\n", text);
    Check(r == 1 && moment == 0 && number == 0, "ApplyMonofilePatch applies the other build's patch");
    Check(SameContent(rebuilt, argv[6]), "the rebuilt file is the other build's new file");
    KswUnloadLibrary(library);
    return failures ? 1 : 0;
  }

  /* An old and a new file that share most of their bytes. */
  enum { kSize = 100000 };
  unsigned char* oldData = (unsigned char*)malloc(kSize);
  unsigned char* newData = (unsigned char*)malloc(kSize + 100);
  uint32_t seed = 12345;
  for (int i = 0; i < kSize; ++i) {
    seed = seed * 1103515245u + 12345u;
    oldData[i] = (unsigned char)((i % 64 < 48) ? (uint32_t)('a' + i % 26) : (seed >> 24));
  }
  memcpy(newData, oldData, 50000);
  memset(newData + 50000, 'z', 100);
  memcpy(newData + 50100, oldData + 50000, kSize - 50000);
  char oldPath[1024], newPath[1024], patchPath[1024], outPath[1024], rebuilt[1024];
  Join(oldPath, sizeof oldPath, folder, "old.bin");
  Join(newPath, sizeof newPath, folder, "new.bin");
  Join(patchPath, sizeof patchPath, folder, "p.ksw");
  Join(outPath, sizeof outPath, folder, "out");
  Join(rebuilt, sizeof rebuilt, outPath, "new.bin");
  Check(WriteBytes(oldPath, oldData, kSize) && WriteBytes(newPath, newData, kSize + 100), "test files written");

  Check(build(patchPath, oldPath, newPath) == 0, "BuildPatchFromTwoFile builds the patch");

  FileInfo base, target;
  char baseName[64], targetName[64];
  uint32_t kind = 0, count = 0, mode = 7;
  memset(&base, 0, sizeof base);
  memset(&target, 0, sizeof target);
  int r = info(patchPath, &kind, baseName, sizeof baseName, &base, targetName, sizeof targetName, &target, 0, 0, text,
               sizeof text, &count, &mode, NULL, 0);
  Check(r == 1 && kind == 3 && count == 2 && mode == 0, "GetKswMonoPatchInfoStruct: a patch of two versions");
  Check(strcmp(baseName, "old.bin") == 0 && strcmp(targetName, "new.bin") == 0, "recorded names");
  Check(base.size == kSize && target.size == kSize + 100, "recorded sizes");
  Check(base.hasCRC && base.crc == crc32_(0, oldData, kSize), "base CRC-32");
  Check(target.hasCRC && target.crc == crc32_(0, newData, kSize + 100), "target CRC-32");
  Check(target.hasMD5 && target.status == 3 && target.singlePatch == 1, "target digests and status");

  /* The recorded MD5 is what the library's hash function computes over the file. */
  uint16_t wide[1024];
  size_t i = 0;
  for (; newPath[i] && i + 1 < sizeof wide / sizeof wide[0]; ++i) wide[i] = (uint16_t)(unsigned char)newPath[i];
  wide[i] = 0;
  uint32_t crc = 0;
  uint8_t md5[16];
  Check(hash(wide, kSize + 100, 1, &crc, 1, md5, 0, NULL, NULL) == 0, "ComputeHashFile over the new file");
  Check(crc == target.crc && memcmp(md5, target.md5, 16) == 0, "its CRC-32 and MD5 are the recorded ones");
  Check(hash(wide, kSize, 1, &crc, 0, NULL, 0, NULL, NULL) == 2, "ComputeHashFile: another size is result 2");

  r = apply(oldPath, 1, patchPath, outPath, &moment, &number, text, sizeof text);
  if (!r) printf("%s\n", text);
  Check(r == 1 && moment == 0 && number == 0, "ApplyMonofilePatch succeeds");
  Check(SameContent(rebuilt, newPath), "the rebuilt file is the new file");
  oldData[10] ^= 1;
  Check(WriteBytes(oldPath, oldData, kSize), "old file changed");
  r = apply(oldPath, 1, patchPath, outPath, &moment, &number, text, sizeof text);
  Check(moment == 5, "ApplyMonofilePatch sees the changed source (moment 5)");
  /* The folder is left with a patch and its two files, for the other build to apply. */
  oldData[10] ^= 1;
  Check(WriteBytes(oldPath, oldData, kSize), "old file restored");

  /* zlib, passed through: compress2 and back with inflate. */
  unsigned long packedSize = compressBound_(kSize);
  unsigned char* packed = (unsigned char*)malloc(packedSize);
  Check(compress2_(packed, &packedSize, newData, kSize, 9) == Z_OK && packedSize < kSize, "compress2");
  z_stream z;
  memset(&z, 0, sizeof z);
  unsigned char* back = (unsigned char*)malloc(kSize);
  z.next_in = packed;
  z.avail_in = (uInt)packedSize;
  z.next_out = back;
  z.avail_out = kSize;
  int ok = inflateInit_(&z, zlibVersion_(), (int)sizeof z) == Z_OK && inflate_(&z, Z_FINISH) == Z_STREAM_END &&
           z.total_out == kSize && memcmp(back, newData, kSize) == 0;
  inflateEnd_(&z);
  Check(ok, "inflate gives back what compress2 packed");

  free(packed);
  free(back);
  free(oldData);
  free(newData);
  KswUnloadLibrary(library);
  printf("%d failure(s)\n", failures);
  return failures ? 1 : 0;
}
