// A DOS program whose data outgrow the one 64 KiB segment: memroll.ld must
// refuse to link it (the ctest link_fails_past_one_segment).
static volatile char data[0xF000];

int main(int, char**)
{
    data[0] = 1;
    return data[sizeof data - 1];
}
