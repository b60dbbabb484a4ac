/* The job-object layer under the lbdr functions: one XLabel job that takes
 * page bands and writes the command stream through an output function.
 * Returns 0 on success, LBDR_JOB_* codes on failure. */
#ifndef LABELDRV_INCLUDE_LABELDRV_JOB_H_
#define LABELDRV_INCLUDE_LABELDRV_JOB_H_

#include <stdint.h>

#include "labeldrv.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LBDR_JOB_BAD_ARGUMENT = -1,
  LBDR_JOB_OUT_OF_MEMORY = -4,
  LBDR_JOB_MISSING = -5,
  LBDR_JOB_NO_PAGE = -10,
  LBDR_JOB_OUTPUT_FAILED = -15,
};

enum { LBDR_SPOT_COLOR_TABLE_SIZE = 820 };
enum { LBDR_PRINTER_SETTING = 9999 }; /* "leave it to the printer" */

/* Finishing unit of the printer. */
enum {
  LBDR_FINISHING_CUTTER = 1,
  LBDR_FINISHING_PEELER = 2,
  LBDR_FINISHING_CUTTER_AND_PEELER = 3,
};

/* What the job prints and how; filled by the print options. Text fields are
 * NUL-terminated, a zero character means "not set". */
typedef struct lbdrPrinterRecord {
  int32_t layout; /* must be 0 */
  int32_t paper_width;
  int32_t paper_length;
  int32_t margin_left;
  int32_t margin_top;
  int32_t margin_right;
  int32_t margin_bottom;
  int32_t left_offset; /* added to every band's destination */
  int32_t resolution_x;
  int32_t resolution_y;
  char print_mode[4];    /* e.g. "A" */
  char media_type[4];    /* e.g. "M1", "GS1" */
  char media_form[4];    /* "DL", "CL", "CP", "WB" */
  char quality;          /* 'D', 'S', 'N', 'P', 'M' */
  char color_adjustment; /* 'D', 'V', 'N' */
  char media_separator;  /* '/' or 0; sent as the gap value */
  char sensing;          /* 'M', 'N', 'W' */
  char print_mode_char;  /* ^PM, normally 'N' */
  char finishing_flag;   /* 'E' sends the finishing value */
  char reserved_chars[2];
  int32_t brightness; /* signed adjustments, or LBDR_PRINTER_SETTING */
  int32_t saturation;
  int32_t contrast;
  int32_t cyan;
  int32_t magenta;
  int32_t yellow;
  int32_t ink_profile;
  int32_t black_ratio;
  int32_t bidirection; /* 'U', 'B' or LBDR_PRINTER_SETTING */
  int32_t drying_time; /* tenths of the unit sent, or LBDR_PRINTER_SETTING */
  int32_t cbw;
  uint32_t finishing_value;
  int32_t finishing_kind; /* LBDR_FINISHING_* */
  int32_t action_code;    /* post-print action */
  int32_t buzzer_code;    /* 0 none, 1 after cut, 2 collate end, 3 last page */
  int32_t pause_code;     /* same coding */
  int32_t cut_interval;   /* labels between periodic cuts; <= 0 none */
  int32_t collate;        /* 1 keeps the page images on the printer at the
                             job end, for the host to replay and delete */
  int32_t copies;         /* of each page */
  int32_t paper_saving;   /* 0 none, 1 bottom, 2 top and bottom */
  int32_t rearrange_mode; /* 1 holds print formats behind the downloads */
  uint32_t storage_capacity; /* bytes of image storage on the printer */
  uint32_t file_overhead;    /* storage bytes each stored file costs */
  uint32_t buffering_limit;  /* dots of label length the printer buffers */
  int32_t has_spot_color_table;
  unsigned char spot_color_table[LBDR_SPOT_COLOR_TABLE_SIZE];
} lbdrPrinterRecord;

typedef struct lbdrJobOptions {
  lbdrOutputFunction output;
  /* Optional library exporting an "xlabel2" job factory; null uses the
   * built-in job. */
  const char* library_path;
} lbdrJobOptions;

typedef struct lbdrRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} lbdrRect;

typedef struct lbdrPageEndInfo {
  int32_t reserved;
} lbdrPageEndInfo;

typedef struct lbdrJob lbdrJob;

LBDR_EXPORT int InitJob(lbdrJob** job,
                        const lbdrPrinterRecord* printer,
                        const lbdrJobOptions* options);
/* `halftone` is accepted for the record's sake and may be null. */
LBDR_EXPORT int InitPage(lbdrJob* job, const void* halftone);
/* A band of 3-byte pixels, `stride` bytes per row, placed at its own
 * rectangle (BandOut) or at `destination`'s top-left corner (BandOutEx). */
LBDR_EXPORT int BandOut(lbdrJob* job,
                        const lbdrRect* band,
                        const unsigned char* bits,
                        int stride);
LBDR_EXPORT int BandOutEx(lbdrJob* job,
                          const lbdrRect* band,
                          const unsigned char* bits,
                          int stride,
                          const lbdrRect* destination);
LBDR_EXPORT int TerminatePage(lbdrJob* job);
LBDR_EXPORT int TerminatePageEx(lbdrJob* job, const lbdrPageEndInfo* info);
/* Finishes the job, writes its end and frees the job object. */
LBDR_EXPORT int DestroyJob(lbdrJob* job);
/* Finishes an open page and restarts the post-print counters. */
LBDR_EXPORT int ResetJob(lbdrJob* job);

#ifdef __cplusplus
}
#endif

#endif /* LABELDRV_INCLUDE_LABELDRV_JOB_H_ */
