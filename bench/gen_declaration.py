#!/usr/bin/env python3
"""Write a share-transfer declaration file (form A01) for benchmarks and large-input tests.

The file holds one header card (serial A000000), one summary card (serial 0000000) and N detail
cards (serials 0000001 upwards), "|"-delimited UTF-8 without a byte-order mark, lines ended by
CR LF. Every line fits the year-114 format definitions of table A01 (field counts, lengths and
the FLOATALLLENGTH constraints), and every detail card passes the share-transfer page rules
(valid identity numbers, ROC dates, reason codes, numeric fields).

--bad-every K makes every K-th detail card (the K-th, 2K-th, ...) break the page rule "transfer
shares may not be zero" (code 1205) by writing 0 shares; the line still fits the format
definitions, so the definition check passes and only the page rules find it.

Only the Python standard library is used; the output depends on the arguments alone.
"""

import argparse
import sys

# Letter codes of the national identity number.
ID_LETTER_CODES = {
    "A": 10, "B": 11, "C": 12, "D": 13, "E": 14, "F": 15, "G": 16, "H": 17, "I": 34, "J": 18,
    "K": 19, "L": 20, "M": 21, "N": 22, "O": 35, "P": 23, "Q": 24, "R": 25, "S": 26, "T": 27,
    "U": 28, "V": 29, "W": 32, "X": 30, "Y": 31, "Z": 33,
}
LETTERS = "ABCDEFGHJKLMNPQRSTUVXYWZIO"

SURNAMES = "陳林黃張李王吳劉蔡楊許鄭謝洪郭邱曾廖賴徐周葉蘇莊呂江何蕭羅高潘簡朱鍾彭游詹胡施沈余盧梁趙顏柯翁魏孫戴"
GIVEN = "志明雅婷家豪淑芬俊傑美玲建宏怡君宗翰佳蓉冠宇欣怡承恩詩涵信宏麗華正雄秀英文彬心怡國華"


def business_number_ok(ban: str) -> bool:
    if len(ban) != 8 or not ban.isdigit():
        return False
    weights = (1, 2, 1, 2, 1, 2, 4, 1)
    terms = [sum(divmod(int(d) * w, 10)) for d, w in zip(ban, weights)]
    if sum(terms) % 5 == 0:
        return True
    return ban[6] == "7" and (sum(terms) - terms[6] + 1) % 5 == 0


def national_id(k: int) -> str:
    """A valid national identity number (letter, gender digit, seven digits, check digit)."""
    letter = LETTERS[k % len(LETTERS)]
    body = "%d%07d" % (1 + (k // len(LETTERS)) % 2, (k * 7919) % 10_000_000)
    n = ID_LETTER_CODES[letter]
    total = n // 10 + 9 * (n % 10) + sum((8 - i) * int(c) for i, c in enumerate(body))
    return letter + body + str((10 - total % 10) % 10)


def person_name(k: int) -> str:
    s = SURNAMES[k % len(SURNAMES)]
    g1 = GIVEN[(k // len(SURNAMES)) % len(GIVEN)]
    g2 = GIVEN[(k * 31 + 7) % len(GIVEN)]
    return s + g1 + g2


def roc_date(k: int) -> str:
    month = 1 + k % 12
    day = 1 + (k // 12) % 28
    return "114%02d%02d" % (month, day)


def header(ban: str) -> str:
    fields = [ban, "A000000", "測試股份有限公司", "A", "01", "1", "1", "會計室", "王大明",
              "李小華", "02-23456789", "臺北市中正區重慶南路一段100號", "02-23456780"]
    return "|".join(fields)


def summary(ban: str) -> str:
    fields = [ban, "0000000", "Y", "10.00000", "15.5", "500000000", "120000000", "50000000", "114"]
    return "|".join(fields)


# Pools of prime sizes, so neighbouring lines differ without computing every value afresh.
ID_POOL = [national_id(k) for k in range(10007)]
NAME_POOL = [person_name(k) for k in range(1009)]
DATE_POOL = [roc_date(k) for k in range(12 * 28)]


def detail(ban: str, k: int, bad: bool) -> str:
    shares = 100 + (k * 37) % 90000
    price = 10 + (k * 13) % 990
    cents = (k * 7) % 100
    amount = shares * price  # kept for a bad line too, so that only the share rule breaks
    reason = "1" if k % 5 else "2"
    fields = [
        ban,
        "%07d" % k,
        NAME_POOL[k % len(NAME_POOL)],
        ID_POOL[k % len(ID_POOL)],
        "0",
        "TW",
        "",
        NAME_POOL[(k + 17) % len(NAME_POOL)],
        ID_POOL[(k * 3 + 11) % len(ID_POOL)],
        "0",
        "",
        "",
        DATE_POOL[k % len(DATE_POOL)],
        "%d.%02d" % (price, cents),
        "0" if bad else str(shares),
        str(amount if reason == "1" else 0),
        reason,
        "",
        str(amount * 3 // 1000),
        "N" if k % 3 else "Y",
    ]
    return "|".join(fields)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out", help="file to write (named <business number>.A01 by convention)")
    parser.add_argument("--lines", type=int, default=1_000_000, help="number of detail lines (default 1000000)")
    parser.add_argument("--ban", default="12345675", help="the company's business number (default 12345675)")
    parser.add_argument("--bad-every", type=int, default=0, metavar="K",
                        help="every K-th detail line carries 0 transfer shares (page rule 1205); 0: none")
    args = parser.parse_args(argv)

    if not (len(args.ban) == 8 and args.ban.isdigit()):
        parser.error("--ban must be eight digits")
    if not business_number_ok(args.ban):
        print("gen_declaration: warning: %s fails the business-number check digit" % args.ban, file=sys.stderr)
    if not 0 <= args.lines <= 9_999_999:
        parser.error("--lines must be between 0 and 9999999 (serial numbers have seven digits)")
    if args.bad_every < 0:
        parser.error("--bad-every must not be negative")

    with open(args.out, "wb") as out:
        chunk = [header(args.ban), summary(args.ban)]
        for k in range(1, args.lines + 1):
            chunk.append(detail(args.ban, k, args.bad_every > 0 and k % args.bad_every == 0))
            if len(chunk) >= 10_000:
                out.write(("\r\n".join(chunk) + "\r\n").encode("utf-8"))
                chunk = []
        if chunk:
            out.write(("\r\n".join(chunk) + "\r\n").encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
