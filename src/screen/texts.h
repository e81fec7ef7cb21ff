// Lines shared by the banner and the help screen, with their leading and
// trailing spaces.
#pragma once

#define RESOURCE_LINE "      Another information resource from The Vantrell Knowledge Crossing.  "
#define CONTACT_LINE "                   Data (555) 010-7346, 300 to 14400 bps, HST/V.32bis    "
#define NOTICE_LINE "               MEMROLL (C) 1990 The Vantrell Knowledge Crossing sysops      "

static_assert(sizeof CONTACT_LINE - 1 == 73, "the contact line fills 73 columns");
static_assert(sizeof NOTICE_LINE - 1 == 76, "the notice line fills 76 columns");
