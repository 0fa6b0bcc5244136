// The graphics-engine interface as the driver sees it: the DDI types and
// constants and the engine services the driver calls. Written for this
// project's engine stand-in; only what the driver uses is declared.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <climits>

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t INT;
typedef uint32_t FLONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef char CHAR;
typedef char16_t WCHAR;
typedef WCHAR* PWSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* PSTR;
typedef const char* LPCSTR;
typedef void* PVOID;
typedef void* HANDLE;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef ULONG_PTR SIZE_T;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef struct HSEMAPHORE__* HSEMAPHORE;

extern "C" {

// Memory. Flags: FL_ZERO_MEMORY clears the block.
#define FL_ZERO_MEMORY 0x00000001
PVOID EngAllocMem(ULONG flags, ULONG size, ULONG tag);
void EngFreeMem(PVOID p);

// Semaphores: recursive, the owning thread may take one again.
HSEMAPHORE EngCreateSemaphore(void);
void EngDeleteSemaphore(HSEMAPHORE h);
void EngAcquireSemaphore(HSEMAPHORE h);
void EngReleaseSemaphore(HSEMAPHORE h);

// Last error of the calling thread.
void EngSetLastError(ULONG error);
ULONG EngGetLastError(void);

// Debug output.
void EngDebugPrint(const char* prefix, const char* format, va_list args);

}  // extern "C"

// The engine's floating-point object. Here an IEEE single.
struct FLOATOBJ {
    float f;
};
typedef FLOATOBJ* PFLOATOBJ;

inline void FLOATOBJ_SetFloat(PFLOATOBJ p, float f) { p->f = f; }
inline float FLOATOBJ_GetFloat(const FLOATOBJ* p) { return p->f; }
inline void FLOATOBJ_SetLong(PFLOATOBJ p, LONG l) { p->f = static_cast<float>(l); }
// Truncates towards zero; saturates out of range and answers 0 for NaN.
inline LONG FLOATOBJ_GetLong(const FLOATOBJ* p) {
    float f = p->f;
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<LONG>(f);
}
inline void FLOATOBJ_Add(PFLOATOBJ a, const FLOATOBJ* b) { a->f += b->f; }
inline void FLOATOBJ_Sub(PFLOATOBJ a, const FLOATOBJ* b) { a->f -= b->f; }
inline void FLOATOBJ_Mul(PFLOATOBJ a, const FLOATOBJ* b) { a->f *= b->f; }
inline void FLOATOBJ_Div(PFLOATOBJ a, const FLOATOBJ* b) { a->f /= b->f; }
inline void FLOATOBJ_Neg(PFLOATOBJ a) { a->f = -a->f; }
inline void FLOATOBJ_AddFloat(PFLOATOBJ a, float f) { a->f += f; }
inline void FLOATOBJ_MulLong(PFLOATOBJ a, LONG l) { a->f *= static_cast<float>(l); }
inline void FLOATOBJ_AddLong(PFLOATOBJ a, LONG l) { a->f += static_cast<float>(l); }
inline void FLOATOBJ_MulFloat(PFLOATOBJ a, float f) { a->f *= f; }
inline void FLOATOBJ_DivLong(PFLOATOBJ a, LONG l) { a->f /= static_cast<float>(l); }
inline BOOL FLOATOBJ_Equal(const FLOATOBJ* a, const FLOATOBJ* b) { return a->f == b->f; }
inline BOOL FLOATOBJ_LessThan(const FLOATOBJ* a, const FLOATOBJ* b) { return a->f < b->f; }
inline BOOL FLOATOBJ_GreaterThan(const FLOATOBJ* a, const FLOATOBJ* b) { return a->f > b->f; }
