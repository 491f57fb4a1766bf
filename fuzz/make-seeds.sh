#!/usr/bin/env bash
# Writes the seed corpora in fuzz/corpus/<target>/. The files are kept in the
# repository; run this again after a change to an input's layout.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p corpus && cd corpus

seed() {  # seed TARGET NAME PRINTF-FORMAT
  mkdir -p "$1"
  printf -- "$3" > "$1/$2"
}

# Description file: flags, read fault, six bytes of last-write time
# (7 March 2010, 21:05:22), then the file.
t='\x07\xDA\x16\x06'
d=fuzz_description_file
seed $d crlf              "\x00\x00\x03\x07$t"'2.31\r\nfw.bin\r\n'
seed $d lf                "\x00\x00\x03\x07$t"'2.31\nfw.bin\n'
seed $d no-final-newline  "\x00\x00\x03\x07$t"'2.31\r\nfw.bin'
seed $d empty             "\x00\x00\x03\x07$t"
seed $d version-only      "\x00\x00\x03\x07$t"'2.31\r\n'
seed $d three-lines       "\x00\x00\x03\x07$t"'2.31\r\nfw.bin\r\nnotes\r\n'
seed $d blanks-kept       "\x00\x00\x03\x07$t"' 2.31 \r\n\tfw.bin \r\n'
seed $d firmware-missing  "\x04\x00\x03\x07$t"'2.31\r\nfw.bin\r\n'
seed $d no-description    "\x01\x00\x03\x07$t"'2.31\r\nfw.bin\r\n'
seed $d no-program-dir    "\x02\x00\x03\x07$t"'2.31\r\nfw.bin\r\n'
seed $d one-byte-reads    "\x10\x00\x03\x07$t"'2.31\r\nfw.bin\r\n'
seed $d read-fails-in-line-2 "\x00\x01\x03\x07$t"'2.31\r\nfirmware-with-a-long-name.bin\r\n'
seed $d no-date           "\x08\x00\x03\x07$t"'2.31\r\nfw.bin\r\n'
seed $d morning-time      "\x00\x00\x03\x07\x07\xDA\x01\x1F"'2.31\r\nfw.bin\r\n'
mkdir -p $d && { printf "\x00\x00\x03\x07$t"; head -c 5000 /dev/zero | tr '\0' 'v'; printf '\r\nfw.bin\r\n'; } > $d/version-past-one-buffer

# orvendale-update's arguments, separated by NUL.
o=fuzz_update_options
seed $o none              ''
seed $o port              '--port\x00COM7'
seed $o device-json       '--port\x00/dev/ttyUSB0\x00--json'
seed $o dir-timeout       '--dir\x00/opt/firmware\x00--wait-timeout\x0030'
seed $o decimal-timeout   '--wait-timeout\x001.5'
seed $o help              '--help'
seed $o last-port-wins    '--port\x00/dev/ttyUSB0\x00--port\x00COM5'
seed $o missing-value     '--json\x00--port'
seed $o unknown           '--portt\x00COM7'

# The window program: its path, then its arguments, separated by NUL.
p=fuzz_port_switch
seed $p slash             '/opt/ltsm/LTSM_Update.exe\x00/C5'
seed $p dash              'LTSM_Update\x00-C33'
seed $p invalid-second    '/opt/ltsm/LTSM_Update\x00/C5\x00/C0'
seed $p last-wins         '/opt/ltsm/LTSM_Update\x00/C5\x00/C7'
seed $p lower-case        'LTSM_Update\x00/c5'
seed $p space             'LTSM_Update\x00/C\x005'
seed $p bounds            './LTSM_Update\x00/C101\x00/C100'
seed $p atoi-reading      '.hidden\x00/C12abc\x00--help\x00/C +7'
seed $p beyond-int        'LTSM_Update\x00/C4294967296\x00-C99999999999999999999'

# The command-line update. Header: firmware length - 1 (two bytes, big
# endian), fill, wait-timeout in tenths, tick start, failing opens. Then one
# record per write of the host: control byte, then bursts of delay (12 ms
# units), length and bytes. The host writes U9, U9, Z, a poll per 500 ms, the
# entry code, then per page number high, number low, data and checksum, and
# the end marker's two bytes.
u=fuzz_command_line_update
start='\x00\x00\x00'                   # U9, U9, Z
answer='\x01\x00\x01\xD0\x00'          # first poll answered 0xD0, the next poll
version='\x01\x00\x0EOD-BASE-2.30\r!'  # version reply and ready character
page='\x00\x00\x00\x01\x00\x01!'       # page sent, answered '!'
resend='\x00\x00\x00\x01\x00\x01@'     # page sent, answered '@'
seed $u three-pages       "\x02\xBB\x5A\x64\x10\x00$start$answer$version$page$page$page"'\x00\x00'
seed $u one-page-wraps    "\x00\xFF\xFF\x64\x05\x00$start$answer$version$page"'\x00\x00'
seed $u resends           "\x01\x00\x11\x64\x10\x00$start$answer$version$page$resend$resend$page"'\x00\x00'
seed $u fifth-resend      "\x00\x10\x11\x64\x10\x00$start$answer$version$resend$resend$resend$resend$resend"
seed $u hangs-up-in-page  "\x01\x00\x22\x64\x10\x00$start$answer$version$page"'\x00\x00\x40'
seed $u write-fails-then-accepted "\x00\x10\x33\x64\x10\x00$start$answer$version"'\x00\x00\x00\x81\x00\x01!\x00\x00'
seed $u noise-before-answer "\x00\x10\x44\x64\x10\x00$start"'\x00\x01\x00\x05\x00\x55\xC0\xFF\xD0\x00'"$version$page"'\x00\x00'
seed $u empty-alt-version "\x00\x10\x55\x64\x10\x00$start$answer"'\x01\x00\x0E\x00BCDEFGHIJKL\r!'"$page"'\x00\x00'
seed $u version-too-late  "\x00\x10\x66\x64\x10\x00$start$answer"'\x01\xFF\x0EOD-BASE-2.30\r!'
seed $u version-in-pieces "\x00\x10\x66\x64\x10\x00$start$answer"'\x03\x00\x04OD-B\x64\x04ASE-\xC8\x06\x32.30\r!'"$page"'\x00\x00'
seed $u read-fails-in-version "\x00\x10\x77\x64\x10\x00$start$answer"'\x21\x00\x0EOD-BASE-2.30\r!'
seed $u crlf-version      "\x00\x10\x77\x64\x10\x00$start$answer"'\x01\x00\x0FOD-BASE-2.30\r\n!'
seed $u never-answers     "\x00\x10\x88\x14\x10\x00"'\x00\x00\x00\x00\x00\x00\x00'
seed $u ctrl-c-waiting    "\x00\x10\x99\x64\x10\x00$start"'\x10'
seed $u port-busy-once    "\x00\x10\xAA\x64\x10\x01$start$answer$version$page"'\x00\x00'

