/* Driver library for the LX-M300 colour label printer. A print filter hands
 * over its allocator and an output function, sets print options by keyword,
 * then for every page starts it, delivers raster lines (3 bytes per pixel,
 * red, green, blue) and ends it. Every byte of the XLabel command stream
 * leaves through the output function.
 *
 * All functions return 0 on success or one of the LBDR_ERROR_* codes. One job
 * at a time per process, called from one thread. */
#ifndef LABELDRV_INCLUDE_LABELDRV_H_
#define LABELDRV_INCLUDE_LABELDRV_H_

#include <stddef.h>

#if defined(LABELDRV_IMPLEMENTATION)
#define LBDR_EXPORT __attribute__((visibility("default")))
#else
#define LBDR_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LBDR_OK = 0,
  LBDR_ERROR_JOB = -1000, /* job object, raster or output failed */
  LBDR_ERROR_OUT_OF_MEMORY = -1001,
  LBDR_ERROR_BAD_PARAMETER = -1200,   /* bad argument or unknown option */
  LBDR_ERROR_NOT_INITIALIZED = -1300, /* incomplete initialisation */
};

/* lbdrSetResource kinds. */
enum { LBDR_RESOURCE_PATH = 1 };

/* lbdrGetPageAttribute selectors. */
enum {
  LBDR_PAGE_WIDTH = 0,  /* printable width in dots */
  LBDR_PAGE_HEIGHT = 1, /* printable height in dots */
  LBDR_PAGE_COLLATE = 4 /* 1 when copies are collated by lbdrCollate */
};

typedef struct lbdrHostFunctions {
  void* (*allocate)(size_t size);
  void (*free)(void* pointer);
  void (*reserved_callback1)(void); /* required, not called */
  void (*reserved_callback2)(void); /* required, not called */
  void* reserved_pointer1;          /* required, not used */
  void* reserved_pointer2;
  void* reserved_pointer3;
} lbdrHostFunctions;

/* Takes `length` bytes of the stream; returns `length` on success, 0 on
 * failure. */
typedef int (*lbdrOutputFunction)(const void* bytes, size_t length);

LBDR_EXPORT int lbdrInitialize(const char* model,
                               const lbdrHostFunctions* host);
LBDR_EXPORT int lbdrRelease(void);
LBDR_EXPORT int lbdrGetVersion(int* major, int* minor);
LBDR_EXPORT int lbdrSetResource(const char* path, int kind);
LBDR_EXPORT int lbdrGetOptionList(int* count, const char** names);
LBDR_EXPORT int lbdrGetChoiceList(const char* keyword,
                                  int* count,
                                  const char** choices);
LBDR_EXPORT int lbdrSetPrintOption(const char* keyword, const char* choice);
LBDR_EXPORT int lbdrGetPageAttribute(int selector, int* value);
/* `job_flag` is the number of copies of each page (0 counts as 1); it is 1
 * when Collate is set, as lbdrCollate then prints copies 2 and up. */
LBDR_EXPORT int lbdrStartJob(lbdrOutputFunction output,
                             const char* job_name,
                             int job_flag);
LBDR_EXPORT int lbdrStartPage(void);
/* `length` bytes of one line; shorter lines are padded with white, longer
 * ones cut to the printable width. */
LBDR_EXPORT int lbdrRasterOut(const unsigned char* line,
                              int length,
                              int attributes);
/* A non-zero `flag` drops the page's last line. */
LBDR_EXPORT int lbdrEndPage(int flag);
LBDR_EXPORT int lbdrEndJob(void);
LBDR_EXPORT int lbdrCollate(int copies, int pages, const int* label_lengths);

#ifdef __cplusplus
}
#endif

#endif /* LABELDRV_INCLUDE_LABELDRV_H_ */
