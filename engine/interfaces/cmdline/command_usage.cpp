/*
 * Prints the console processor's banner and its help text: a credits paragraph followed by the
 * usage of every command. Both texts are compile-time constants in an anonymous namespace, so they
 * are private to this file. PrintBanner formats its line through ksw::cli::Print. PrintUsage
 * writes the two constants to stdout with std::fputs, so they come out exactly as stored, with no
 * format processing. Neither function reads or changes any state, and they can be called in any
 * order.
 */
#include "interfaces/cmdline/command_usage.h"

#include <cstdio>

#include "interfaces/cmdline/console_text.h"

namespace {

// Printed in front of the usage text.
constexpr const char kCredits[] =
    "Kestrowan keeps many versions of a set of files in one .ksw archive.\n"
    "Every version after the first is stored as byte-level patches against the one before.\n"
    "Written by the Kestrowan developers; released with the Kestrowan archiver.\n"
    "\n";

// A raw string literal delimited by USAGE, so the backslashes in example paths such as
// c:\directory\* need no escaping, and the text may hold anything except the closing sequence.
// Because fputs prints it, a percent sign would also appear literally. The line feed right after
// the opening delimiter is part of the string, and PrintUsage skips it. The names listed here are
// only help text; the parsers match keywords on their own. For example, BuildPatch also accepts
// -tempdir, -memtempsize and -maxalignedsearch, and a '/' in place of '-'.
constexpr const char kUsage[] = R"USAGE(
Usage:
kescon l [KswFile]
   List content of a KswFile
   lv instead l display a all checksum in file
   lc/lvc instead l/lv display and patch composition
kescon cr [KswFile] [List of file, directory or wilcard]
   Create a new KswFile, create the first directory as reference with List
kescon crz [KswFile] [zipfile]
   Create a new KswFile, create the first directory as reference from zipfile
kescon cz [KswFile] [List of file, directory or wilcard]
   Create a new KswFile, create the first directory as compressed with List
kescon czz [KswFile] [List of file, directory or wilcard]
   Create a new KswFile, create the first directory as compressed from zipfile

kescon i [KswFile] [-br base_directory] [List of file, directory or wilcard]
   Add a set of file as new version

kescon iz KswFile zipfile [-br base_directory] [List of file, directory or wilcard]
   Add content of a zipfile as new version

kescon a [KswFile] [-br base_directory] [List of file, dir or wilcard] -v #[-#2]
   Add a set of file in existing version

kescon d [KswFile] [-br base_directory] [List of file or wilcard] -v #[-#2]
   Delete file into existing version, from version # to version #2

kescon x [KswFile] [-br base_directory] [List of file or wilcard] [-v #] [-o]
   Extract a version (number # version, or latest by default, -o overwrite all)

kescon xz KswFile zipfile [-br base_directory] [List of file or wilcard] [-v #]
   Extract a version to zip (# version, or latest by default)

kescon t [KswFile] [-br base_directory] [-v #]
   Test the base directory,  (number # version, or first by default)

kescon av [KswFile] [KswFileToBeAppend]
   Append somes version from file KswFileToBeAppend to file KswFile. A version
   of KswFileToBeAppend must match extactly the latest version of KswFile

for kescon i,a,d,x,t, [-br base_directory] needed if the first version is reference
   KswFile created using cz contain the first version compressed (like .zip)
   KswFile created using cr contain only name, size and checksum of file of the
     first version. So when you use a KswFile created with cr, you need specify
     a directory which contain files referenced in first version with -br


Options for kescon i,a before [List of file, dir, wilcard]:
    [-onlyexistlatest] (or -oel) use only file which exist on latest version
    [-onlyexistversion #] (or -oev #) use only file which exist on version #

Options for kescon cr,cz,i,a before [List of file, dir, wilcard]:
    [-r]   to recurse into directories
    [-n #] where # is the version name
    [-c #] where # is the version comment
    [-nf #, -cf #, -nfu #, -cfu #] for reading name/comment from file #
    [-nf #, -cf #] for ansi text file, [-nfu #, -cfu #] for unicode file

Options for kescon m,cr,cz,i,a before [List of file, dir, wilcard]:
    [-compressratio #] : select the block compress ratio
      if # is between 1 (faster) and 9 (smaller) : uses zlib engine
      if # is between 110 (faster) and 119 (smaller) : uses lz4 engine with fastlzlib
      if # is between 171 (faster) and 192 (smaller) : uses zstd engine
      if # is between 531 (faster) and 552 (smaller) : uses zstd engine with long
                          distance (smaller, need more memory)
      if # is between 501 (faster) and 522 (smaller) : uses zstd engine with very long
                          distance (need kestrowan 3.8.2 to decompress)
      if # is between 171 (faster) and 192 (smaller) : uses zstd engine
      if # is between 41 (faster) and 49 (smallest) : uses lzma engine
      if # is between 51 (faster) and 59  : uses mix zlib+lzma engine
      if # is between 308 (faster) and 332 (smallest) : use lz4frame with 64 Kb blocks
      if # is between 338 (faster) and 362 (smallest) : use lz4frame with 1 Mb blocks
      if # is between 368 (faster) and 392 (smallest) : use lz4frame with 4 Mb blocks
      if # is between 408 and 492 : lz4 like minus 100, buth with faster decompression
          ksw file with lzma are not compatible with kestrowan 1 or 2
          ksw file with zstd or lzham are not compatible with kestrowan 3.6 and older
          ksw file with lz4framce are not compatible with kestrowan 3.7 and older
          from faster to smaller : lz4, zstd, lzham, lzma
    [-v1compatibility] (or -v1compat) for compatibile file with Kestrowan 1
    [-blocksize #] : select the internal blocksize (8 to 8192, power of 2)
    [-minalign #] : select the minimal alignement of data. Default 1
    [-nbhashbits #] : select the internal number of hash bits
    [-sha1] : for cz,czz, cr or crz : compute sha1 checksum

Options for kescon x,t,m,cr,cz,i,a before [List of file, dir, wilcard]:
    [-tmpdir #] : select the directory used to write temporary file
    [-memtmpsize #] : select the maximum memory size (KB) for temporary data

Alternative to [List of file, dir, wilcard]
    [-lf #, -lfu #] read file list from text file

Option for extracing (kescon x):
 -extractbystep : classic extracting, write version after version. (default)
 -inplace : modify existing file(can be dangerous : if computer crashes during modification, file is lost)
 -inplacenochecksum : like - inplace, but faster : do not verify checksum of file. Only if you are sure!
 -bymerging : merge successive patch in memory before apply them
the -inplace extracting is fast when lvc list show a very high proportion of same position data
the -bymerging extracting is fast when your ksw contain small successives patch against big files

kescon m [OriginalKswFile] [KswFileToBeRebuild] [options...]
   Rebuild/Recompress ksw file to create a new ksw file.
Possible options:
   [-firstinsert] : store the first version as compressed content
   [-firstref] : store the first version as checksum reference
   [-br base_directory]: location of content of first version (if needed)
   [-compressratio #] : select the block compress ratio (see above)
   [-nbhashbits #] : select the internal number of hash bits
   [-blocksize #] : select the internal blocksize (8 to 8192, power of 2)
   [-sizestreamkb #] : size of atomic compression stream in KB. Default 16
     Bigger value need more memory to compress and decompress, but can be smaller and faster
   [-minalign #] : select the minimal alignement of data. Default 1
   [-recompress] : recompress patch
   [-rebuildpatch] : rebuild patch (then recompress them)
   [-nomd5] : do not store md5 checksum (enabled by default)
   [-sha1] : store sha1 checksum
   [-sha256] : store sha256 checksum
   [-all] : include all version (default)
   [#] : include version number #
     If's often better select also -recompress if you select -rebuildpatch

kescon BuildPatch [KswFile] [OldFile] [NewFile] [options...]
   A one command to create patch from one file to another
Possible options:
  -blocksize #,-minalign #,-compressratio #,-nbhashbits #,-nomd5,-sha1,-sha256

     -blocksize # specify the size of block search in original file.
     -minalign # specify the search alignement.
 by example, to create quickly a patch between two virtual machine with 2048 bytes/cluster
  -blocksize 2048 -minalign 512

Example:
kescon cz archives.ksw -r c:\directory\*
   create a new archives with files from c:\directory recursely
kescon i archives.ksw -r c:\directory\*
   add new version on archives.ksw with files from c:\directory recursely
kescon a archives.ksw -r c:\directory\file*.txt -v 1-3
   add file*.txt on existing version from 1 to 3
kescon d archives.ksw file*.txt -v 1-3
   delete file*.txt on existing version from 1 to 3
kescon d archives.ksw * -v 2
   fully delete existing version 2
kescon x archives.ksw *.doc -v 3 -o
   extract *.doc file from archives.ksw version 3, overwrite all existing file
kescon i archives.ksw -lf listfile.txt -nf namever.txt -cf commentv.txt
   create new version on archives.ksw, by reading list list of files from
   listfile.txt, get name of version on namever.txt and comment on commentv.txt
kescon | more
   display help on several screen

)USAGE";

}  // namespace

// sizeof(void*) * 8 gives the pointer width of the build: 64 on a 64-bit target and 32 on a 32-bit
// one. The int cast makes the argument match the %d conversion, because the product is a size_t
// and would not match %d in a variadic call.
void PrintBanner(void) { ksw::cli::Print("Kestrowan 4.0 - %d bits\n", int(sizeof(void*) * 8)); }

// Writes the credits and then the usage text. The only separation between them is the empty line
// that kCredits already ends with. It does not print the banner, so a caller that wants both must
// call PrintBanner first.
void PrintUsage(void) {
  // std::fputs writes the string up to its terminating NUL and adds no line feed of its own, so
  // the line feeds inside kCredits are what end each of its lines.
  std::fputs(kCredits, stdout);
  // kUsage + 1 points one character past the leading line feed, so the first printed line is
  // Usage:. The literal always holds at least that line feed and the NUL, so the offset stays
  // within the array. Dropping the + 1 would print one more blank line after the credits' empty
  // line.
  std::fputs(kUsage + 1, stdout);  // the raw string starts with a line feed
}
