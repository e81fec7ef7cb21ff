// The USERS file: fixed 400-byte records, no header, no trailer. Of each record
// the program looks only at the leading 256 bytes, through this view.
#pragma once

#include <cstddef>

// Fields follow each other with no gaps. Numbers are little-endian and are kept
// here as byte arrays, so the view has byte alignment and no padding; text
// fields are fixed-width with no terminator. Only name, security and
// expiration are read.
struct user_rec {
    unsigned char name[25];
    unsigned char city[24];
    unsigned char password[12];
    unsigned char data_phone[13];
    unsigned char home_phone[13];
    unsigned char last_date_on[6];
    unsigned char last_time_on[5];
    unsigned char expert;
    unsigned char protocol;
    unsigned char bitflags;
    unsigned char last_dir_scan[6];
    unsigned char security;              // 0 to 255
    unsigned char times_on[2];
    unsigned char page_length;
    unsigned char uls[2];
    unsigned char dls[2];
    unsigned char dlbytes_today[8];
    unsigned char comment1[30];
    unsigned char comment2[30];
    unsigned char elapsed_time[2];
    unsigned char expiration[6];         // YYMMDD; "000000" never expires
    unsigned char expired_security;
    unsigned char last_conf_in142;
    unsigned char conf_reg_flag[5];
    unsigned char exp_conf_reg_flag[5];
    unsigned char select_conf_flag[5];
    unsigned char dlbytes_total[8];
    unsigned char ulbytes_total[8];
    unsigned char del_flag;              // not consulted: deleted users are listed too
    unsigned char lst_msg_read[4];
    unsigned char userinf_recno[16];
    unsigned char nothing[9];
    unsigned char last_conf_in145[2];
};

inline constexpr std::size_t record_size = 400;   // bytes per USERS record on disk
inline constexpr std::size_t name_length = 25;    // name bytes written per roster entry

static_assert(sizeof(user_rec) == 256, "user_rec must view exactly 256 bytes");
static_assert(offsetof(user_rec, name) == 0);
static_assert(offsetof(user_rec, security) == 107);
static_assert(offsetof(user_rec, expiration) == 185);
static_assert(offsetof(user_rec, del_flag) == 224);
static_assert(offsetof(user_rec, last_conf_in145) == 254);
static_assert(sizeof(user_rec::name) == name_length);
