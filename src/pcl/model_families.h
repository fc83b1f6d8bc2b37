// SPDX-License-Identifier: GPL-2.0-or-later
// The six model families: each adds its job prologue and the printer service
// operations (test page, cleaning, alignment) to the encapsulator. The
// factory picks the family from the printer model through the catalogue.
#pragma once

#include "pcl/pcl_encapsulator.h"

#define FJ_PCL_FAMILY(Name)                                                      \
  class Name : public TPCL_encapsulator {                                        \
   public:                                                                       \
    explicit Name(const TPCLJobTraits& job) : TPCL_encapsulator(job) {}          \
    ~Name() override = default;                                                  \
    void productSpecificJobStartStuff() override;                                \
    void cleanPens() override;                                                   \
    void testPage() override;                                                    \
    void AlignmentTransmitSettings(char p1, char p2, char p3, char p4) override; \
    void AlignmentPrintQueryPage() override;                                     \
    void AlignmentPrintResultsPage() override;                                   \
  };

FJ_PCL_FAMILY(T850FamilyEncapsulator)
FJ_PCL_FAMILY(T870FamilyEncapsulator)
FJ_PCL_FAMILY(T890FamilyEncapsulator)
FJ_PCL_FAMILY(T895FamilyEncapsulator)
FJ_PCL_FAMILY(T970FamilyEncapsulator)
FJ_PCL_FAMILY(T670FamilyEncapsulator)

#undef FJ_PCL_FAMILY

// The family object for gJobSettings' printer model; the caller owns it.
TPCL_encapsulator* setUpPCLEncapsulator();
// The same for a job described directly (tools, tests).
TPCL_encapsulator* setUpPCLEncapsulator(const TPCLJobTraits& job);

// The 895 family waits this long between its cleaning request and the test
// page, unless the transport is a file. Tests replace the wait.
struct TPCLCleaningWait {
  bigtime_t fDelay = 48000000;
  void (*fSnooze)(bigtime_t) = nullptr;  // null: snooze
};
TPCLCleaningWait& PCLCleaningWait();

// Builds one PML request (\e&b<count>W "PML " 04 00 n oid type m value) into
// out (at least 32 bytes); returns its length. valueLength is 0, 1 or 2.
long buildPMLRequest(const unsigned char* oid, int oidLength, uint8 valueType, long value, int valueLength,
                     unsigned char* out, long capacity);
