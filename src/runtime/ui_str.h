// SPDX-License-Identifier: GPL-2.0-or-later
// The localized UI string table: text n is 'CSTR' resource n in English and
// n + 1000 in German, loaded from the driver's resources on first use.
#pragma once

#include <mutex>

#include "platform/support_defs.h"

class BString;
class BResources;

// The string table's ids: one name for each text (resources/strings/en.txt
// holds them in English, de.txt in German at the same id + 1000). A new
// text is added at the end, before eStrCount, so that every id keeps its
// text in both tables.
enum EUIStr : int32 {
  eStrNone = -1,                          // no text from the table (a fixed text, or none)
  eStrPageSetupHeading = 0,               // "••• Page Setup Dialog"
  eStrPageSetupTitle = 1,                 // "FerlJet Page Setup"
  eStrPageSetupOK = 2,                    // "OK"
  eStrPageSetupCancel = 3,                // "Cancel"
  eStrSetupTab = 4,                       // "Setup"
  eStrPageSetupServiceTab = 5,            // "Service"
  eStrPageSetupAboutTab = 6,              // "About"
  eStrWebAddress = 7,                     // "https://ferljet.example/"
  eStrDocumentationAddress = 8,           // "file:///boot/beos/documentation/FerlJet 2.5/FerlJet2.5.h..."
  eStrOrientationBox = 9,                 // "Page Orientation"
  eStrPortrait = 10,                      // "Portrait"
  eStrLandscape = 11,                     // "Landscape"
  eStrPaperSizeBox = 12,                  // "Page Size"
  eStrUSLetter = 13,                      // "US Letter"
  eStrA4 = 14,                            // "A4"
  eStrSafeMargins = 15,                   // "Two Sided safe margins"
  eStrServicePaneHeading = 16,            // "•••Service Pane"
  eStrTestPageButton = 17,                // "Test Page"
  eStrTestPageText = 18,                  // "This sends a test page to the printer. Use this to verif..."
  eStrAlignButton = 19,                   // "Align"
  eStrAlignText = 20,                     // "This will align the color and black print cartridges."
  eStrCleanButton = 21,                   // "Clean"
  eStrCleanText = 22,                     // "This will attempt to clear any clogged nozzles in the pr..."
  eStrAboutPaneHeading = 23,              // "•••About Pane"
  eStrWebSite = 24,                       // "ferljet.example"
  eStrDocumentationFile = 25,             // "boot/beos/documentation/FerlJet 2.5/FerlJet2.5.html"
  eStrAboutVersion = 26,                  // "FerlJet version "
  eStrAboutCopyright = 27,                // "Copyright © 2026 the FerlJet for Linux developers"
  eStrAboutLicence = 28,                  // "Free software under the GNU GPL, version 2 or later."
  eStrAboutDocumentation = 29,            // "You can view the FerlJet documentation"
  eStrAboutDocumentationWhere = 30,       // "which is on the hard drive at:"
  eStrAboutUpdates = 31,                  // "For the latest updates and news on the"
  eStrAboutWebsite = 32,                  // "FerlJet printer driver visit our website at:"
  eStrTestPageAlertHeading = 33,          // "•••TestPageAlert"
  eStrTestPageAlert = 34,                 // "A test page should be starting to print. If not then che..."
  eStrTestPageAlertOK = 35,               // "OK"
  eStrAlignAlertHeading = 36,             // "•••Alignment Alert"
  eStrAlignAlert = 37,                    // "An alignment page should be starting to print. Once this..."
  eStrAlignAlertOK = 38,                  // "OK"
  eStrCleanAlertHeading = 39,             // "•••Clean Alert"
  eStrCleanAlert = 40,                    // "A print cartridge cleaning page should be starting to pr..."
  eStrCleanAlertOK = 41,                  // "OK"
  eStrPrintDialogHeading = 42,            // "•••Print Dialog"
  eStrPrintDialogTitle = 43,              // "FerlJet Print Dialog"
  eStrPrintButton = 44,                   // "Print"
  eStrPrintDialogCancel = 45,             // "Cancel"
  eStrPrintTab = 46,                      // "Print"
  eStrTwoSidedTab = 47,                   // "Two Sided"
  eStrPrintDialogServiceTab = 48,         // "Service"
  eStrPrintDialogAboutTab = 49,           // "About"
  eStrPrintPaneHeading = 50,              // "•••Print Pane"
  eStrJobDetailsBox = 51,                 // "Job Details"
  eStrFaster = 52,                        // "Faster"
  eStrBetter = 53,                        // "Better"
  eStrGrayscale = 54,                     // "Grayscale/Fax/Photocopy"
  eStrPrintQuality = 55,                  // "Print Quality"
  eStrReversePageOrder = 56,              // "Reverse page order"
  eStrPrintTwoSided = 57,                 // "Print two sided"
  eStrCopies = 58,                        // "Copies"
  eStrPageRangeBox = 59,                  // "Page Range"
  eStrAllPages = 60,                      // "All"
  eStrToPage = 61,                        // "To"
  eStrPage = 62,                          // "Page"
  eStrTwoSidedPaneHeading = 63,           // "•••Two Sided Pane"
  eStrAutomaticTwoSided = 64,             // "Automatic - This requires the two sided printing module...."
  eStrManualTwoSided = 65,                // "Manual - Prints the first side of the pages. Then you pu..."
  eStrAddPrinterHeading = 66,             // "•••Add Printer Dialog"
  eStrAddPrinterTitle = 67,               // "FerlJet Driver Setup"
  eStrSelectYourPrinter = 68,             // "Select Your Printer:"
  eStrSeriesDeskJet600 = 69,              // "HP DeskJet 600 Series"
  eStrDeskJet697 = 70,                    // "DeskJet 697"
  eStrDeskJet695 = 71,                    // "DeskJet 695"
  eStrDeskJet694 = 72,                    // "DeskJet 694"
  eStrDeskJet693 = 73,                    // "DeskJet 693"
  eStrDeskJet692 = 74,                    // "DeskJet 692"
  eStrDeskJet690 = 75,                    // "DeskJet 690"
  eStrDeskJet682 = 76,                    // "DeskJet 682"
  eStrDeskJet680 = 77,                    // "DeskJet 680"
  eStrDeskJet672 = 78,                    // "DeskJet 672"
  eStrDeskJet670 = 79,                    // "DeskJet 670"
  eStrDeskJet660 = 80,                    // "DeskJet 660"
  eStrDeskJet612 = 81,                    // "DeskJet 612"
  eStrDeskJet610 = 82,                    // "DeskJet 610"
  eStrSeriesDeskJet800 = 83,              // "HP DeskJet 800 Series"
  eStrDeskJet895 = 84,                    // "DeskJet 895"
  eStrDeskJet890 = 85,                    // "DeskJet 890"
  eStrDeskJet882 = 86,                    // "DeskJet 882"
  eStrDeskJet880 = 87,                    // "DeskJet 880"
  eStrDeskJet870 = 88,                    // "DeskJet 870"
  eStrDeskJet855 = 89,                    // "DeskJet 855"
  eStrDeskJet850 = 90,                    // "DeskJet 850"
  eStrDeskJet842 = 91,                    // "DeskJet 842"
  eStrDeskJet840 = 92,                    // "DeskJet 840"
  eStrDeskJet832 = 93,                    // "DeskJet 832"
  eStrDeskJet830 = 94,                    // "DeskJet 830"
  eStrDeskJet815 = 95,                    // "DeskJet 815"
  eStrDeskJet812 = 96,                    // "DeskJet 812"
  eStrDeskJet810 = 97,                    // "DeskJet 810"
  eStrSeriesDeskJet900 = 98,              // "HP DeskJet 900 Series"
  eStrDeskJet970 = 99,                    // "DeskJet 970"
  eStrDeskJet955 = 100,                   // "DeskJet 955"
  eStrDeskJet952 = 101,                   // "DeskJet 952"
  eStrDeskJet950 = 102,                   // "DeskJet 950"
  eStrDeskJet935 = 103,                   // "DeskJet 935"
  eStrDeskJet932 = 104,                   // "DeskJet 932"
  eStrDeskJet930 = 105,                   // "DeskJet 930"
  eStrSeriesPhotoSmart = 106,             // "HP PhotoSmart Series"
  eStrPhotoSmartP1100 = 107,              // "PhotoSmart P1100"
  eStrPhotoSmartP1000 = 108,              // "PhotoSmart P1000"
  eStrSeriesAppleColorStyleWriter = 109,  // "Apple Color StyleWriter"
  eStrAppleCSW6500 = 110,                 // "Apple CSW 6500"
  eStrDefaultPaperSizeBox = 111,          // "Default Paper Size"
  eStrDefaultA4 = 112,                    // "A4"
  eStrDefaultUSLetter = 113,              // "US Letter"
  eStrAddPrinterOK = 114,                 // "OK"
  eStrAddPrinterCancel = 115,             // "Cancel"
  eStrStatusWindowHeading = 116,          // "•••Status Window"
  eStrStatusWindowTitle = 117,            // "FerlJet Monitor"
  eStrProgressNone = 118,                 // "0%"
  eStrProgressAll = 119,                  // "100%"
  eStrStatusCancel = 120,                 // "Cancel"
  eStrPageCounterLabel = 121,             // "Page:"
  eStrCopyCounterLabel = 122,             // "Copy:"
  eStrCounterNone = 123,                  // "0/0"
  eStrCounterOf = 124,                    // "/"
  eStrFlipWindowHeading = 125,            // "•••Page Flip Window"
  eStrFlipWindowTitle = 126,              // "FerlJet Flip Page Alert"
  eStrFlipContinue = 127,                 // "Continue"
  eStrFlipInstructions = 128,             // "To print the back side of the pages follow the below ins..."
  eStrFlipStep1 = 129,                    // "Remove the pages from the OUT tray."
  eStrFlipStep2 = 130,                    // "Turn the stack of pages around, keep the printed side up."
  eStrFlipStep3 = 131,                    // "Insert the stack of pages into the IN tray with the top ..."
  eStrFlipStep4 = 132,                    // "Click Continue to print the even pages."
  eStrAlignWindowHeading = 133,           // "•••Alignment Window"
  eStrAlignStartTitle = 134,              // "Align Print Cartridges"
  eStrAlignStartCancel = 135,             // "Cancel"
  eStrAlignStartAlign = 136,              // "Align"
  eStrAlignStartText1 = 137,              // "This procedure aligns the print cartridges to give you t..."
  eStrAlignStartText2 = 138,              // "You may not notice misalignment, but you should align ea..."
  eStrAlignStartText3 = 139,              // "Click Align to align the print cartridges now. This take..."
  eStrAlignFinishHeading = 140,           // "•••Alignment Window Finish"
  eStrAlignFinishTitle = 141,             // "Align Print Cartridges"
  eStrAlignFinishOK = 142,                // "OK"
  eStrAlignFinishText1 = 143,             // "A page is printing with two aligned patterns; a square a..."
  eStrAlignFinishText2 = 144,             // "If the lines are not straight then repeat the alignment ..."
  eStrAlignBiHeading = 145,               // "•••Alignment Window Bi"
  eStrAlignBiTitle = 146,                 // "Align Print Cartridges"
  eStrAlignBiText = 147,                  // "A page is printing with two sets of alignment patterns. ..."
  eStrAlignBiNumberSet = 148,             // "Pick the best aligned number in the set"
  eStrAlignBiNumbers = 149,               // "1         2        3        4        5        6        7..."
  eStrAlignBiLetterSet = 150,             // "Pick the best aligned letter in the set"
  eStrAlignBiLetters = 151,               // "A        B        C        D       E        F        G  ..."
  eStrAlignBiContinue = 152,              // "Continue"
  eStrAlignBiCancel = 153,                // "Cancel"
  eStrAlignQuadHeading = 154,             // "•••Alignment Window Quad"
  eStrAlignQuadTitle = 155,               // "Align Print Cartridges"
  eStrAlignQuadContinue = 156,            // "Continue"
  eStrAlignQuadCancel = 157,              // "Cancel"
  eStrAlignQuadText = 158,                // "A page is printing with two sets of alignment patterns. ..."
  eStrAlignQuadSetA = 159,                // "Pick the best aligned set A pattern"
  eStrAlignQuadSetALabels = 160,          // "A1      A2     A3      A4      A5     A6      A7      A8..."
  eStrAlignQuadSetB = 161,                // "Pick the best aligned set B pattern"
  eStrAlignQuadSetBLabels = 162,          // "B1      B2      B3      B4      B5      B6      B7      ..."
  eStrAlignQuadSetC = 163,                // "Aligned set C pattern"
  eStrAlignQuadSetCLabels = 164,          // "C1     C2      C3      C4      C5"
  eStrAlignQuadSetD = 165,                // "Aligned set D pattern"
  eStrAlignQuadSetDLabels = 166,          // "D1     D2      D3      D4      D5"
  eStrErrorHeading = 167,                 // "•••Error messages"
  eStrNoTransportForJob = 168,            // "Printer does not have an associated transport so the pri..."
  eStrErrorOK = 169,                      // "OK"
  eStrTransportNotLoaded = 170,           // "Failed to load transport add-on so the print job will be..."
  eStrNoInitTransport = 171,              // "Couldn't find init_transport function so the print job w..."
  eStrNoExitTransport = 172,              // "Couldn't find exit_transport function so the print job w..."
  eStrTransportInitFailed = 173,          // "Tranport could not be initialized so the print job will ..."
  eStrPrinterNotResponding = 174,         // "Printer not responding."
  eStrNoTransportForAddPrinter = 175,     // "Printer does not have an associated transport so add pri..."
  eStrFromPage = 176,                     // "From"
  eStrSeriesApollo2100 = 177,             // "Apollo 2100 Series"
  eStrDeskJet843 = 178,                   // "DeskJet 843"
  eStrDeskJet648 = 179,                   // "DeskJet 648"
  eStrDeskJet642 = 180,                   // "DeskJet 642"
  eStrDeskJet640 = 181,                   // "DeskJet 640"
  eStrSeriesApollo2200 = 182,             // "Apollo 2200 Series"
  eStrP2250 = 183,                        // "P-2250"
  eStrP2200 = 184,                        // "P-2200"
  eStrP2150U = 185,                       // "P-2150U"
  eStrP2100U = 186,                       // "P-2100U"
  eStrCount = 187,
};

class TUIStr {
 public:
  enum UILanguage { eEnglish = 0, eGerman = 1000 };

  explicit TUIStr(UILanguage language);
  ~TUIStr();
  TUIStr(const TUIStr&) = delete;
  TUIStr& operator=(const TUIStr&) = delete;

  // The text of string id (an EUIStr) in the table's language; valid until
  // the table is destroyed.
  const char* getUIStr(EUIStr id);

  int32 fNumStrings = 0;
  BString** engStrings = nullptr;
  BString** gerStrings = nullptr;
  BResources* fRes = nullptr;
  UILanguage fLanguage = eEnglish;

 private:
  std::mutex fFillLock;  // window threads and the job thread fill at once
};

// The string table of the running entry point; null outside one.
extern TUIStr* gUI;

// The driver's error alert, the one every layer shows: no title, the text,
// one button with the table's "OK"; blocks until it is pressed.
void showErrorAlert(TUIStr* ui, const char* text);
// The same alert with text textId of ui.
void showErrorAlert(TUIStr* ui, EUIStr textId);
