// Picking USERS records by level and judging memberships: plain functions on
// records already read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "sys_sizes.h"
#include "users/user_rec.h"

// -1 when the record's security byte (0 to 255) equals sec_target, else 0.
inline int16_t check_for_security(const user_rec* record_inf, int16_t sec_target)
{
    return record_inf->security == sec_target ? -1 : 0;
}

// The level argument read as atol does: white space, one sign, digits; the
// value wraps in 32 bits and its low 16 bits, signed, are the level.
int16_t parse_level(const char* text);

// Today's stamp YYMMDD, YY being the year's last two digits.
void make_datestr(char (&datestr)[7], int year, int month, int day);

// Compares two stored 6-byte stamps: negative, zero or positive as left sorts
// before, equal to or after right. A two-digit year 79 to 99 is 19xx, 00 to 78
// is 20xx, as the board reads them; a stamp whose first two bytes are not both
// digits sorts before every date. Within one century: the first differing
// byte decides, ASCII letters folded to upper case, and the result is the
// difference of those bytes.
int compare_stamps(const unsigned char* left, const unsigned char* right);

// A picked user is current when the expiration reads "000000" or today, the
// day of datestr in the full year given, is at or before it. So from 2079 on
// every stored date has passed.
bool membership_current(const char (&datestr)[7], int year, const user_rec* record);

// How many records to read per call for a file of `records` records: whole
// batches of read_batch_records, but a file of fewer than 16 batches in 16
// pieces of at least least_records_per_read (never more than a batch), since
// where memory is paged each page of the buffer costs a fault the first time
// it is filled, and for a small file those faults cost more than the calls
// saved.
inline std::size_t records_per_read(uint64_t records)
{
    constexpr std::size_t least =
        read_batch_records < least_records_per_read ? read_batch_records : least_records_per_read;
    uint64_t piece = records / 16;
    return piece >= read_batch_records ? read_batch_records
           : piece <= least            ? least
                                       : static_cast<std::size_t>(piece);
}

// The 256-byte view of record i of a block of whole records read from the
// USERS file. The block is an array of bytes, so a user_rec (bytes only,
// alignment 1) lives at the start of each record.
inline const user_rec* record_view(const unsigned char* block, std::size_t i)
{
    return std::launder(reinterpret_cast<const user_rec*>(block + i * record_size));
}
