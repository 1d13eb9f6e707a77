#include "archive_rows.h"

#ifdef KESGUI_WITH_ENGINE
#include "core/container/directory_info.h"
#include "core/container/tag_list.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_file.h"

namespace kesgui {

int ReadArchiveRows(ZtkFile* archive, std::vector<ArchiveVersionRow>* versions, StoredTextConverter toText) {
  versions->clear();
  // The names an archive of the first generation keeps in its directory blocks become version names
  // (in memory; the file changes only when the archive is next changed).
  ConvertOldDirectoryCommentStorage(archive, nullptr);
  uint32_t count = 0;
  int result = 0;
  DirectoryInfo** infos = ReadAllDirInfo(archive, &count, 0xFFFFFFFFu, &result);
  // (A failed read hands out no records and a count of 0: the result tells it from an archive without
  // versions.)
  if (!infos) return result != 0 ? result : -1;
  for (uint32_t v = 0; v < count; ++v) {
    const DirectoryInfo* info = infos[v];
    ArchiveVersionRow row;
    row.type = info->directoryType;
    // The version's name: tag 2050 of its list in the tag-list set, UTF-16 with its terminator.
    const void* data = nullptr;
    uint32_t length = 0;
    if (GetTagBlockFloat(GetZtkTagBlockFloat(archive), v, kTagSetDirectorySubid, kTagVersionName, &data, &length) &&
        data && length >= 2) {
      std::u16string text;
      const auto* chars = static_cast<const char16_t*>(data);
      for (uint32_t i = 0; i < length / 2 && chars[i]; ++i) text.push_back(chars[i]);
      row.name = toText(text.c_str());
    }
    for (uint32_t f = 0; f < info->fileCount; ++f) {
      const DirectoryInfoFile& file = info->files[f];
      ArchiveFileRow fileRow;
      fileRow.name = toText(file.name);
      fileRow.size = file.size == kDirectoryInfoAbsent ? 0 : file.size;
      fileRow.packed = file.encodedSize == kDirectoryInfoAbsent ? 0 : file.encodedSize;
      fileRow.crc = file.hasCRC ? file.crc : 0;
      const TagList* tags = info->fileTagLists ? info->fileTagLists[f] : nullptr;
      fileRow.hasStatus = tags && ksw::GetTagU32(tags, 8, &fileRow.status);
      if (file.hasDate) {
        fileRow.hasDate = true;
        fileRow.year = int(file.date.year);
        fileRow.month = int(file.date.month);
        fileRow.day = int(file.date.day);
        fileRow.hour = int(file.date.hours);
        fileRow.minute = int(file.date.minutes);
      }
      row.files.push_back(std::move(fileRow));
    }
    versions->push_back(std::move(row));
  }
  FreeAllDirInfo(infos, count);
  return 0;
}

}  // namespace kesgui
#endif
