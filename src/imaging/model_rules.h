// SPDX-License-Identifier: GPL-2.0-or-later
// The model catalogue: every rule that depends on the printer model string,
// each kept as its own table of rows (needles in their order, then the
// row's outcome), and one evaluator for all of them. Callers ask the
// question functions below and never spell a model number themselves.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/dither_type.h"
#include "imaging/raster_type.h"
#include "platform/support_defs.h"
#include "runtime/job_settings.h"  // EPrintQuality: the quality values the rules take
#include "runtime/ui_str.h"        // EUIStr: the model list's texts

// One row of a rule: the row matches when the model contains any needle.
template <typename TOutcome>
struct TModelRow {
  std::span<const char* const> fNeedles;
  TOutcome fOutcome;
};

// Plain, case-sensitive substring test; a null model contains nothing.
bool modelContains(const char* model, const char* needle);

// True when the model contains any of the needles.
bool modelContainsAny(const char* model, std::span<const char* const> needles);

// First row whose needles occur in the model wins; null when none does.
template <typename TOutcome>
const TOutcome* firstMatch(std::span<const TModelRow<TOutcome>> rule, const char* model) {
  for (const TModelRow<TOutcome>& row : rule) {
    if (modelContainsAny(model, row.fNeedles)) return &row.fOutcome;
  }
  return nullptr;
}

// A model every rule below has an answer for (exactly the models that have
// an encapsulator family). The model string comes from the printer's
// attributes, so the job checks this before it builds anything.
bool isSupportedModel(const char* model);

// --- PCL encapsulator family and compression ---

enum EEncapsulatorFamily : int32 {
  e850Family,
  e870Family,
  e890Family,
  e895Family,
  e970Family,
  e670Family,
};

// The family object that serves the model; nullopt for an unsupported model.
std::optional<EEncapsulatorFamily> encapsulatorFamily(const char* model);

// Raster compression method chosen by the encapsulator: 2 or 9; nullopt for
// an unsupported model.
std::optional<int32> compressionMethod(const char* model);

// --- encapsulator resolutions and levels chosen by the job driver ---

struct TResAndLevels {
  int32 fBlackResX;
  int32 fBlackResY;
  int32 fBlackLevels;
  int32 fColorResX;
  int32 fColorResY;
  int32 fColorLevels;
  bool operator==(const TResAndLevels&) const = default;
};

// twoPenColor600 is the capability rules' answer for the model. nullopt for a
// quality other than better, faster and grayscale.
std::optional<TResAndLevels> encapsulatorResAndLevels(const char* model, int32 quality, bool twoPenColor600);

// --- capability groups ---

// Black printed at 600 x 600 in better quality.
bool inBlack600x600Group(const char* model);
// Two-pen printer that prints black at 600 x 300 in better quality.
bool inTwoPen600x300Group(const char* model);

// --- halftoner and colour tables ---

enum EHalftonerKind : int32 { eColorHalftonerKind, eGrayHalftonerKind };

struct THalftonerChoice {
  EHalftonerKind fKind;
  ERasterType fRasterType;
  EDitherType fDitherType;
  bool operator==(const THalftonerChoice&) const = default;
};

// The page's halftoner; nullopt when the model has no better-quality row or
// the quality is unknown.
std::optional<THalftonerChoice> halftonerChoice(const char* model, int32 quality);

// Four-level (rather than three-level) colour ditherers with two-bit black.
bool usesFourLevelColorDitherers(const char* model);

// Colour table id 0..7; nullopt for an unknown model or quality.
std::optional<int32> colorTableId(const char* model, int32 quality, bool twoPenColor600);

// --- page setup, print dialog, alignment ---

// Bottom margin of the page geometry written by the page setup entry point.
float pageGeometryBottomMarginInches(const char* model);
// Bottom margin drawn by the page setup thumbnail.
float thumbnailBottomMarginInches(const char* model);
// The "Two Sided safe margins" check box of the page setup window.
bool hasSafeMarginsCheckBox(const char* model);
// Align in the service pane runs the automatic alignment job.
bool alignsAutomatically(const char* model);
// The print dialog's Two Sided tab.
bool hasTwoSidedTab(const char* model);
// Initial "useAutoDuplexer" of the print dialog: 1 or 0.
int32 autoDuplexerDefault(const char* model);

enum EAlignWindowKind : int32 { eAlignBiWindowKind, eAlignQuadWindowKind };
// The manual alignment selection window; nullopt for an unsupported model.
std::optional<EAlignWindowKind> alignWindowKind(const char* model);

// --- the add-printer model list ---

struct TModelListEntry {
  const char* fText;
  EUIStr fStringId;
};

struct TModelSeries {
  const char* fHeading;     // English heading text
  EUIStr fHeadingStringId;  // eStrNone: fixed text, not from the string table
  std::span<const TModelListEntry> fModels;
};

// Series and their models in display order.
std::span<const TModelSeries> addPrinterModelList();

// --- identity on the printer port ---

// What the printer reports in its IEEE 1284 device ID (MFG and MDL).
struct TDeviceId {
  const char* fManufacturer;
  const char* fModel;
};
// nullopt for a model that is not in the add-printer list.
std::optional<TDeviceId> deviceIdOf(const char* model);

// --- model names as users type them ---

// The model list's text for a name typed by a user: letter case, spaces
// and dashes ignored, with or without a leading maker ("HP", "Apollo"),
// and with the letters printers carry after the number on their case
// ("970Cxi", "690C", "895Cse"). Null when no model matches.
const char* matchModelName(const char* typed);
// Up to `most` models of the list close to the typed name, nearest first.
std::vector<const char*> closeModelNames(const char* typed, size_t most = 3);
// Letters to insert, delete or change to turn one name into the other,
// ignoring letter case: the "did you mean" measure of model names and of
// the command line's words alike.
size_t nameDistance(const std::string& a, const std::string& b);
