/*
 * Turns the printer record into XLabel command bytes. Each builder fills reusable commands from
 * the table, whose Output appends to the caller's chain and clears their parameters, then reports
 * whether the chain is still ok. Images are PNG-encoded, named from a wrapping counter and
 * downloaded, and their size plus the record's per-file overhead is added to a storage tally that
 * the delete-all format zeroes. Post-print commands come from the action object picked at
 * creation.
 */
#include "labeldrv/command/label_printer_model.h"

#include <stdio.h>
#include <string.h>

#include "labeldrv/page/png_encoder.h"

namespace labeldrv {
namespace {

constexpr char kBase36Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Record fields are fixed-size arrays that need not end in a NUL, so strnlen bounds the view at
// `size`.
std::string_view TextField(const char* field, size_t size) {
  return std::string_view(field, strnlen(field, size));
}

}  // namespace

// Digits fill positions 7 down to 3, least significant first: index 36 puts 0 at position 7 and 1
// at position 6, giving "DRV00010". Taking the index modulo kFileNameCount keeps it within five
// digits.
void FormatImageName(uint32_t index,
                     char out[CGraphicData::kFileNameLength + 1]) {
  memcpy(out, "DRV", 3);
  index %= kFileNameCount;
  for (int digit = 7; digit >= 3; --digit) {
    out[digit] = kBase36Digits[index % 36];
    index /= 36;
  }
  out[8] = '\0';
}

// Returns null when the model cannot be allocated or when the record's finishing kind yields no
// action object, as for kind 4.
HostPtr<CLabelPrinterModel> CLabelPrinterModel::Create(
    const lbdrPrinterRecord* record) {
  auto model = HostNew<CLabelPrinterModel>(record);
  if (!model)
    return nullptr;
  model->action_ = CreatePostPrintAction(
      record->finishing_kind, record->buzzer_code, record->pause_code,
      record->action_code, record->cut_interval);
  if (!model->action_)
    return nullptr;
  return model;
}

CLabelPrinterModel::CLabelPrinterModel(const lbdrPrinterRecord* record)
    : record_(record) {}

// The start-job and end-job entries have empty headers, so these two write nothing and report only
// the chain state.
bool CLabelPrinterModel::CmdStartJob(ByteChain* buffer) {
  commands_[kCmdStartJob].Output(buffer);
  return buffer->ok();
}

bool CLabelPrinterModel::CmdEndJob(ByteChain* buffer) {
  commands_[kCmdEndJob].Output(buffer);
  return buffer->ok();
}

bool CLabelPrinterModel::CmdStartFormat(ByteChain* buffer) {
  commands_[kCmdStartFormat].Output(buffer);
  return buffer->ok();
}

bool CLabelPrinterModel::CmdEndFormat(ByteChain* buffer) {
  commands_[kCmdEndFormat].Output(buffer);
  return buffer->ok();
}

bool CLabelPrinterModel::CmdFormatPageSize(ByteChain* buffer,
                                           int width,
                                           unsigned length) {
  commands_[kCmdLabelWidth].AddInt(width).Output(buffer);
  commands_[kCmdLabelLength].AddUnsigned(length).Output(buffer);
  return buffer->ok();
}

bool CLabelPrinterModel::CmdFormatDeleteAll(ByteChain* buffer) {
  commands_[kCmdImageDelete].AddText("R:*.*").Output(buffer);
  commands_[kCmdFieldSeparator].Output(buffer);
  // Deleting every stored image also zeroes the storage tally.
  storage_in_use_ = 0;
  return buffer->ok();
}

bool CLabelPrinterModel::CmdFormatImageLoadField(ByteChain* buffer,
                                                 const CGraphicData& graphic) {
  // An unnamed graphic has nothing to recall, so this fails before writing anything.
  if (!graphic.has_name())
    return false;
  commands_[kCmdImageLoad]
      .AddText("R:")
      .AddText(TextField(graphic.name(), 8))
      .AddText(".PNG")
      .Output(buffer);
  commands_[kCmdFieldSeparator].Output(buffer);
  return buffer->ok();
}

bool CLabelPrinterModel::CmdFormatImageMoveField(ByteChain* buffer,
                                                 const CGraphicData& graphic,
                                                 int x,
                                                 int y) {
  // Writes, for example, "^FO10,20^IMR:DRV00000.PNG^FS": the origin, then the move naming the
  // stored image, then the separator.
  commands_[kCmdFieldOrigin].AddPair(x, y).Output(buffer);
  commands_[kCmdImageMove]
      .AddText("R:")
      .AddText(TextField(graphic.name(), 8))
      .AddText(".PNG")
      .Output(buffer);
  commands_[kCmdFieldSeparator].Output(buffer);
  return buffer->ok();
}

bool CLabelPrinterModel::CompressGraphicData(CGraphicData* graphic) {
  // An already encoded graphic is kept as it is, so a repeated download does not encode it again.
  if (graphic->has_png())
    return true;
  if (!graphic->bitmap())
    return false;
  graphic->PrepareAllRows();
  CPNGEncoder encoder;
  encoder.SetPNGFilter(0x08);
  encoder.SetZlibLevel(3);
  encoder.SetZlibMemLevel(7);
  encoder.SetZlibStategy(1);
  encoder.SetZlibWindowBits(15);
  encoder.SetZlibMethod(8);
  ByteChain png(64 * 1024);
  if (!encoder.Encode(&png, graphic->bitmap(), graphic->width(),
                      graphic->height(), graphic->stride(),
                      record_->resolution_x, record_->resolution_y)) {
    return false;
  }
  graphic->AttachPng(&png);
  return true;
}

void CLabelPrinterModel::MakePNGFilename(CGraphicData* graphic) {
  char name[CGraphicData::kFileNameLength + 1];
  FormatImageName(file_counter_, name);
  // The counter wraps after kFileNameCount names, so the name after DRVZZZZZ is DRV00000 again.
  file_counter_ = (file_counter_ + 1) % kFileNameCount;
  graphic->SetName(name);
}

bool CLabelPrinterModel::CmdControlDownloadPNG(ByteChain* buffer,
                                               CGraphicData* graphic) {
  // A failed encoding must not leave a format recalling an image that was
  // never stored, so it fails the download.
  if (!CompressGraphicData(graphic))
    return false;
  // A graphic that already has a name keeps it; only an unnamed one takes the next counter value.
  if (!graphic->has_name())
    MakePNGFilename(graphic);
  // The header reads "~DYR:<name>,B,P,<size>,0," and the PNG bytes follow it directly.
  commands_[kCmdDownloadGraphic]
      .AddText("R:")
      .AddText(TextField(graphic->name(), 8))
      .AddChar(',')
      .AddChar('B')
      .AddChar(',')
      .AddChar('P')
      .AddChar(',')
      .AddUnsigned(graphic->storage_size())
      .AddChar(',')
      .AddText("0,")
      .Output(buffer);
  graphic->TakePng(buffer);
  storage_in_use_ += graphic->storage_size() + record_->file_overhead;
  return buffer->ok();
}

// Emits the job settings in a fixed order. Fields left at 0 or NUL, or equal to
// LBDR_PRINTER_SETTING, send nothing, so the printer keeps its own value. Unit, resolutions,
// resolution mode, black-and-white, gap and print mode are always sent.
bool CLabelPrinterModel::CmdFormatStartJob(ByteChain* buffer) {
  const lbdrPrinterRecord& r = *record_;
  CommandTable& c = commands_;
  c[kCmdUnit].AddChar('D').Output(buffer);
  c[kCmdResolutionX].AddInt(r.resolution_x).Output(buffer);
  c[kCmdResolutionY].AddInt(r.resolution_y).Output(buffer);
  c[kCmdResolutionZ]
      .AddUnsigned(static_cast<unsigned>(r.resolution_x))
      .Output(buffer);
  c[kCmdResolutionMode].AddChar4(TextField(r.print_mode, 4)).Output(buffer);
  if (r.quality)
    c[kCmdQuality].AddChar(r.quality).Output(buffer);
  // Color adjustments are sent when no adjustment letter is set, or when the letter is anything
  // but 'D'.
  bool adjust_colors = true;
  if (r.color_adjustment) {
    c[kCmdColorAdjustment].AddChar(r.color_adjustment).Output(buffer);
    adjust_colors = r.color_adjustment != 'D';
  }
  if (adjust_colors) {
    const struct {
      CmdIndex command;
      int32_t value;
    } adjustments[] = {
        {kCmdBrightness, r.brightness}, {kCmdSaturation, r.saturation},
        {kCmdContrast, r.contrast},     {kCmdCyan, r.cyan},
        {kCmdMagenta, r.magenta},       {kCmdYellow, r.yellow},
    };
    for (const auto& adjustment : adjustments) {
      if (adjustment.value != LBDR_PRINTER_SETTING)
        c[adjustment.command].AddInt(adjustment.value).Output(buffer);
    }
  }
  if (r.ink_profile != LBDR_PRINTER_SETTING)
    c[kCmdInkProfile].AddInt(r.ink_profile).Output(buffer);
  if (r.black_ratio != LBDR_PRINTER_SETTING)
    c[kCmdBlackRatio].AddInt(r.black_ratio).Output(buffer);
  c[kCmdBlackWhite].AddInt(r.cbw).Output(buffer);
  if (r.media_type[0])
    c[kCmdMediaType].AddText(TextField(r.media_type, 4)).Output(buffer);
  if (r.media_form[0])
    c[kCmdMediaForm].AddText(TextField(r.media_form, 4)).Output(buffer);
  if (r.sensing)
    c[kCmdMediaDetection].AddChar(r.sensing).Output(buffer);
  // The cast keeps a char above 127 from printing as a negative number.
  c[kCmdGap]
      .AddInt(static_cast<unsigned char>(r.media_separator))
      .Output(buffer);
  if (r.bidirection != LBDR_PRINTER_SETTING)
    c[kCmdBidirection].AddInt(r.bidirection).Output(buffer);
  // Drying time is held in tenths: 25 is sent as 2.5.
  if (r.drying_time != LBDR_PRINTER_SETTING) {
    c[kCmdDryingTime]
        .AddFloat(static_cast<float>(r.drying_time) / 10.0f)
        .Output(buffer);
  }
  c[kCmdPrintMode].AddChar(r.print_mode_char).Output(buffer);
  if (r.finishing_flag == 'E')
    c[kCmdFinishing].AddUnsigned(r.finishing_value).Output(buffer);
  return buffer->ok();
}

bool CLabelPrinterModel::CmdFormatEndJob(ByteChain* buffer) {
  const lbdrPrinterRecord& r = *record_;
  // Only action code 3 cuts at job end, and only then do after-cut buzzer and pause follow the
  // cut. Last-page events are added for any action code.
  if (r.action_code == 3) {
    commands_[kCmdCutAtEnd].Output(buffer);
    if (r.buzzer_code == kEventAfterCut)
      commands_[kCmdBuzzerAtEnd].Output(buffer);
    if (r.pause_code == kEventAfterCut)
      commands_[kCmdPause].Output(buffer);
  }
  if (r.buzzer_code == kEventLastPage)
    commands_[kCmdBuzzerAtEnd].Output(buffer);
  if (r.pause_code == kEventLastPage)
    commands_[kCmdPause].Output(buffer);
  return buffer->ok();
}

bool CLabelPrinterModel::CmdFormatActionAfterPrint(ByteChain* buffer,
                                                   unsigned count,
                                                   bool last) {
  // The countdown advances before the commands are built. The action command reads cut_pending_,
  // which CalcCountForThisIteration must already have set for this batch.
  action_->UpdateCounter(count);
  // Passing false means the action command is never withheld for being last; `last` reaches only
  // the pause and buzzer choices.
  if (CCmd* command = action_->MakePostPrintActionCmd(&commands_, false))
    command->Output(buffer);
  if (CCmd* command = action_->MakePauseCmd(&commands_, last, count))
    command->Output(buffer);
  if (CCmd* command = action_->MakeBeepCmd(&commands_, last))
    command->Output(buffer);
  return buffer->ok();
}

bool CLabelPrinterModel::CmdDLSpotcolor(ByteChain* buffer,
                                        const unsigned char* table,
                                        size_t size) {
  // The file name and type are fixed: a 4-byte table gives "~DYR:UCLFILE1.UCL,B,UCL,4,0," followed
  // by the raw table bytes.
  commands_[kCmdDownloadGraphic]
      .AddText("R:")
      .AddText("UCLFILE1.UCL")
      .AddChar(',')
      .AddChar('B')
      .AddChar(',')
      .AddText("UCL")
      .AddChar(',')
      .AddUnsigned(static_cast<unsigned>(size))
      .AddChar(',')
      .AddText("0,")
      .Output(buffer);
  buffer->Append(table, size);
  return buffer->ok();
}

}  // namespace labeldrv
