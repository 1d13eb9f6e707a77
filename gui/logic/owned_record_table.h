// A table of records owned by the open archive's state (one per version): entries start empty, each set
// record is freed exactly once, and clearing leaves every entry and the table itself empty, so clearing
// after a failed read, and clearing again, frees nothing twice.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace kesgui {

template <typename T>
class OwnedRecordTable {
 public:
  using FreeRecord = void (*)(T* record);

  explicit OwnedRecordTable(FreeRecord freeRecord) : free_(freeRecord) {}
  ~OwnedRecordTable() { Clear(); }
  OwnedRecordTable(const OwnedRecordTable&) = delete;
  OwnedRecordTable& operator=(const OwnedRecordTable&) = delete;

  // Frees what the table holds, then makes room for count records, all empty, and one empty entry behind
  // them (the end mark of callers that walk to a null entry).
  void Reset(std::uint32_t count) {
    Clear();
    records_.assign(std::size_t(count) + 1, nullptr);
    count_ = count;
  }
  // Takes over record as entry i (freeing the one there before); false when i is outside the table, and then
  // the record is freed at once so it cannot leak.
  bool Set(std::uint32_t i, T* record) {
    if (i >= count_) {
      if (record && free_) free_(record);
      return false;
    }
    T*& slot = records_[i];
    if (slot && slot != record && free_) free_(slot);
    slot = record;
    return true;
  }
  T* Get(std::uint32_t i) const { return i < count_ ? records_[i] : nullptr; }
  T** Data() { return records_.empty() ? nullptr : records_.data(); }
  std::uint32_t Count() const { return count_; }
  bool Empty() const { return records_.empty(); }

  // Exchanges the records of two tables (each keeps its free function).
  void Swap(OwnedRecordTable& other) {
    records_.swap(other.records_);
    std::swap(count_, other.count_);
  }

  // Frees every record that was set, nulls its entry, then drops the table. Safe to call any number of times.
  void Clear() {
    for (T*& record : records_) {
      T* held = record;
      record = nullptr;
      if (held && free_) free_(held);
    }
    records_.clear();
    records_.shrink_to_fit();
    count_ = 0;
  }

 private:
  FreeRecord free_;
  std::vector<T*> records_;
  std::uint32_t count_ = 0;
};

}  // namespace kesgui
