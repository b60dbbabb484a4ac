/*
 * Builds the formats that print collated copies from page images stored on the printer, and one
 * that deletes them all. Each page format sets the printable size and recalls the image that
 * FormatImageName names for the 0-based page index. It then appends the action letter, the
 * quantity-and-pause command and the buzzer command, choosing each from the page number alone.
 */
#include "labeldrv/command/collate_replay.h"

#include <stdio.h>

#include <algorithm>

#include "labeldrv/command/label_printer_model.h"
#include "labeldrv/command/post_print_action.h"
#include "labeldrv/page/graphic_data.h"

namespace labeldrv {
namespace {

// Appends only the formatted characters, not the terminating NUL that snprintf writes.
void AppendFormatted(ByteChain* out, const char* format, int value) {
  char text[32];
  int length = snprintf(text, sizeof(text), format, value);
  out->Append(text, static_cast<size_t>(length));
}

}  // namespace

void AppendCollatedPage(const lbdrPrinterRecord& settings,
                        int page,
                        int pages,
                        int label_length,
                        ByteChain* out) {
  int width =
      settings.paper_width - settings.margin_left - settings.margin_right;
  int height =
      settings.paper_length - settings.margin_top - settings.margin_bottom;
  bool last = page == pages;
  out->Append("^XA");
  AppendFormatted(out, "^S(CLS,P,%d", width);
  // A label length of 3000 on a printable height of 2064 sends 2064.
  AppendFormatted(out, "^S(CLS,L,%d", std::min(label_length, height));
  char name[CGraphicData::kFileNameLength + 1];
  // Page 1 recalls DRV00000 and page 37 recalls DRV00010.
  FormatImageName(static_cast<uint32_t>(page - 1), name);
  out->Append("^ILR:");
  out->Append(name);
  out->Append(".PNG");
  out->Append("^FS");

  // True unless this page ends with a cut; "after cut" events key off it.
  bool no_cut_here = true;
  switch (settings.action_code) {
    case 1:
      out->Append(last ? "^S(CMP,M,C" : "^S(CMP,M,T");
      no_cut_here = !last;
      break;
    case 2: {
      // An interval of 0 or below schedules no periodic cut.
      bool periodic =
          settings.cut_interval > 0 && page % settings.cut_interval == 0;
      no_cut_here = !periodic && !last;
      out->Append(no_cut_here ? "^S(CMP,M,T" : "^S(CMP,M,C");
      break;
    }
    case 4:
    case 8:
      out->Append("^S(CMP,M,P");
      break;
    case 6:
    case 9:
      out->Append("^S(CMP,M,R");
      break;
    case 7:
      out->Append("^S(CMP,M,A");
      break;
    case kActionPrinterSetting:
      break;
    default:
      out->Append("^S(CMP,M,T");
      break;
  }

  // Only collate-end and after-cut events are decided per page; any other code, the last-page
  // event included, gives false.
  auto event_due = [&](int code) {
    switch (code) {
      case kEventCollateEnd:
        return last;
      case kEventAfterCut:
        return !no_cut_here;
      default:
        return false;
    }
  };
  out->Append(event_due(settings.pause_code) ? "^PQ1,1,0,N" : "^PQ1,0,0,Y");
  out->Append(event_due(settings.buzzer_code) ? "^S(CUB,S,L" : "^S(CUB,S,N");
  out->Append("^XZ");
}

void AppendDeleteAllFormat(ByteChain* out) {
  out->Append("^XA^IDR:*.*^FS^XZ");
}

}  // namespace labeldrv
