// The tail journal: keeps an archive openable when a change is cut short (crash, kill, full disk) by
// saving the archive's old tail in a side file before the first byte of it is overwritten.
//
// Why: every change of a container (a new version, changed tags) writes its blocks where the tag-list
// set, the directory table and the end record stand, and writes those again at the new end. Between
// the first overwrite and the new end record the file on disk is no container at all.
//
// Side file: the archive's name with ".kswtail" appended ("a.ksw" -> "a.ksw.kswtail"), in the same
// folder. The extension belongs to this engine, so no user file is expected under that name; a file of
// that name that is not a complete journal of this archive is never applied. Layout (little-endian):
//   0   8  "KSWTAIL" and the byte 1 (layout version)
//   8   8  file offset where the saved tail begins (the header of the container + the data position
//          of the first block written)
//  16   8  the archive's size before the change (where the saved tail ends)
//  24   4  prefix: file offset of the container's header
//  28   4  F: length of the fingerprint range, the F bytes just before the tail (at most 4096, never
//          reaching into the header), which the change does not touch
//  32   4  CRC-32 of the fingerprint range
//  36   4  0
//  40 104  the container's header as it was
// 144   T  the saved tail (T = size before - tail offset)
//  then 8  CRC-32 of every byte before it, then "TEND"
//
// Protocol:
// - Writer (BeginTailJournal, before its first write into a complete archive): opens the side file
//   without truncating it, locks it (FileLockExclusive; held until the change is committed or rolled
//   back, and dropped by the system when the process dies), makes sure the name still names the locked
//   file, then writes the journal, flushes it and flushes its folder entry. Only then is the archive
//   written. Writes below the saved tail's start are refused while the journal is open.
// - Commit (CommitTailJournal, after the new end record is written): the archive is flushed, then the
//   side file is deleted and its folder flushed. A change is complete only once this has happened.
// - Roll back (RollBackTailJournal, when a handle is closed without a commit): the saved header and
//   tail are written back, the archive is cut to its old size and flushed, the side file deleted.
// - Recovery (RecoverArchiveTail, before an archive on disk is opened): a side file that another open
//   holds locked means a change is running: the open fails. A complete journal whose fingerprint
//   matches the archive is applied, unless the archive already holds the saved bytes, and deleted.
//   A journal cut short (empty, or ending before its last byte) was being written before the archive
//   was touched, or was emptied by a commit: it is deleted. Anything else is never applied and left
//   alone: one whose fingerprint differs belongs to another file, and a damaged journal or a file that
//   is no journal is not ours to delete. The next change writes over it.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/container/container_file.h"

namespace ksw {

// The side file's name for an archive name: a new engine string (ZtkFree), nullptr when out of memory.
char16_t* TailJournalName(const char16_t* archiveName);

// Whether writes into this container file are journalled: a complete container on disk opened for
// writing.
bool TailJournalApplies(const ZtkContainerFile* file);
// Saves the tail from the file's current data position; 0 or -2 (nothing of the archive written).
int BeginTailJournal(ZtkContainerFile* file, ErrorInfoBlock** err);
// Data position below which no write may go while the journal is open (0 when none is open).
uint64_t TailJournalStart(const ZtkContainerFile* file);
// Flushes the archive and ends the journal; marks a newly created container complete. 0 or -2 (the
// journal then stays open).
int CommitTailJournal(ZtkContainerFile* file, ErrorInfoBlock** err);
// Restores the saved tail into the archive and ends the journal; nothing to do without one. 0 or -2
// (the side file then stays for the next open to apply).
int RollBackTailJournal(ZtkContainerFile* file, ErrorInfoBlock** err);

// Locks an archive on disk opened for writing for as long as it stays open, so that no other program
// changes it from a table older than the one this handle writes back (locks of the side file cover
// only the change itself). 0 (also for a read-only or in-memory archive), or -2 when another open
// holds the lock.
int LockArchiveForChange(ZtkContainerFile* file, ErrorInfoBlock** err);
// Applies or clears the side file of an archive on disk before it is opened. 0 when the archive may
// be opened (also when there is no side file), -2 when a change is running elsewhere or the old tail
// cannot be restored (the slot says which).
int RecoverArchiveTail(const char16_t* archiveName, ErrorInfoBlock** err);
// Deletes the side file of an archive that has just been created over an older file.
void DiscardArchiveTail(const char16_t* archiveName);

}  // namespace ksw
