// StaticArray: the engine's growable array of fixed-size elements, kept sorted when a compare
// callback is set; capacity follows the count in whole grow steps (it shrinks as well as grows).
#pragma once

#include <cstdint>

#include "core/platform/export.h"

typedef int (*StaticArrayCompare)(const void* key, const void* element);
typedef int (*StaticArrayDestructor)(void* element);

typedef struct StaticArray {
  uint32_t count;
  uint32_t capacity;
  uint32_t elementSize;
  uint32_t growStep;
  uint8_t* storage;
  StaticArrayCompare compare;
  StaticArrayDestructor destructor;
} StaticArray;

KSW_API StaticArray* InitStaticArray_C(uint32_t elementSize, uint32_t growStep);
KSW_API void DeleteStaticArray_C(StaticArray* array);
KSW_API int SetFuncCompareDataSA(StaticArray* array, StaticArrayCompare compare);
KSW_API int SetFuncDestructorSA(StaticArray* array, StaticArrayDestructor destructor);
KSW_API uint32_t GetNbElemSA(const StaticArray* array);
KSW_API void* GetElemPtrSA(const StaticArray* array, uint32_t i);
KSW_API int InsertSortedSA(StaticArray* array, const void* element);
KSW_API int FindSameElemPosSA(const StaticArray* array, const void* key, uint32_t* position);
KSW_API int DeleteElemSA(StaticArray* array, uint32_t start, uint32_t n);
KSW_EXTERN_C int AppendElemSA(StaticArray* array, const void* element);
KSW_EXTERN_C int InsertElemAtSA(StaticArray* array, uint32_t i, const void* element);
KSW_EXTERN_C int SetElemSA(StaticArray* array, uint32_t i, const void* element);
KSW_EXTERN_C int ResizeCapacitySA(StaticArray* array, uint32_t n);
