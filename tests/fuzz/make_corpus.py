#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets below tests/fuzz/corpus/ from the test fixtures.

    tests/fuzz/make_corpus.py

Each seed is a valid input of its target (a declaration, a container of each kind, a CSV or
layout text, a settings file, a receipt, a launcher file), so that the fuzzer starts where the
readers do their real work instead of at their first check. Seeds come from the committed
fixtures below tests/data and resources/, or are written here; the targets read their first
bytes as choices where their comment says so, and the seeds carry those bytes. Every seed stays
below the 4096 bytes the bounded runs read. Run it again after a fixture changes; the corpora of
targets not named here are kept as they are.
"""
import base64
import pathlib
import shutil

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data"
CORPUS = ROOT / "tests" / "fuzz" / "corpus"
MAX_LEN = 4096


def data(relative):
    return (DATA / relative).read_bytes()


def resource(relative):
    return (ROOT / "resources" / relative).read_bytes()


def head_lines(text, limit):
    """The whole lines of text that fit in limit bytes."""
    out = b""
    for line in text.splitlines(keepends=True):
        if len(out) + len(line) > limit:
            break
        out += line
    return out


def declarations():
    return {
        "clean": data("pagechecks/clean/10000004.A01"),
        "rule_1205": data("pagechecks/rule_1205/10000004.A01"),
        "five_records": data("records/declaration_5.A01"),
        "definition_error": data("shell/e2e/definition_error.A01"),
        "valid": data("definitions/valid.A01"),
        "kinds": data("definitions/kinds.A01"),
        "line_breaks": data("definitions/line_breaks.A01"),
        "too_long": data("definitions/too_long.A01"),
        "bad_utf8": data("definitions/bad_utf8.A01"),
    }


def container_fields(name):
    """The header and body Base64 fields of an AES container fixture ("AES,<CRC>,<header>,<body>")."""
    fields = data("crypto/" + name).split(b",")
    return fields[2], fields[3]


def checks_definition_check():
    # The first byte picks the filter and whether fields are checked; a declaration's first byte
    # is a digit of its business number, so each file comes once as it is.
    return {name + ".A01": text for name, text in declarations().items()}


def crypto_decoders():
    header, body = container_fields("declaration.aes")
    _, wrapped = container_fields("declaration_wrapped.aes")
    return {
        "body.b64": body,
        "header.b64": header,
        "wrapped_body.b64": wrapped,
        "body.bin": base64.b64decode(body),
        "text.b64": base64.encodebytes(data("crypto/declaration.txt")),
        "short.b64": b"QUJD",
    }


def crypto_encrypt():
    seeds = {}
    for path in sorted((DATA / "crypto" / "encrypt").glob("*.dat")):
        seeds[path.name] = path.read_bytes()
    plain = data("crypto/encrypt/plain.txt")
    # Three bytes ahead of a plaintext: the tax type, the format (odd: CBC) and the byte to damage.
    seeds["plain_aes"] = bytes([5, 0, 20]) + plain
    seeds["plain_cbc"] = bytes([7, 1, 3]) + plain
    return seeds


def crypto_files():
    seeds = {}
    for name in ("declaration.aes", "declaration_lf.aes", "declaration_wrapped.aes", "empty.aes",
                 "declaration.cbc", "plain48.cbc", "plain56.cbc", "plain62.cbc", "pad20.cbc"):
        seeds[name] = data("crypto/" + name)
    # Two bytes ahead of a plaintext: where the damaged byte of its own container goes.
    seeds["plain"] = bytes([0, 40]) + data("crypto/declaration.txt")
    return seeds


def platform_delphi_format():
    patterns = ["%s", "%d", "%.2d", "%0:s", "%1:d %0:s %s", "%-10s|%5d|", "%8.3f", "%x %u", "%%%s%%",
                "%2:.1f", "無法建立資料夾：%s\n請確認您有權限寫入此位置。"]
    return {"pattern%02d" % i: p.encode("utf-8") for i, p in enumerate(patterns)}


def records_csv_parser():
    return {
        "tax_offices.csv": data("records/tax_add_small.csv"),
        "rules.csv": data("checks/validator/rules.csv"),
        "rules_listing.csv": data("checks/validator/rules_listing.csv"),
        "results.csv": data("checks/validator/results.csv"),
        "catalogue.csv": head_lines(resource("a01.csv"), 2048),
        "tax_add.csv": head_lines(resource("TaxAdd.csv"), 2048),
        "quoted.csv": b'a,"b,c","d ""e"" f"\r\n"multi\r\nline",,end\n',
    }


def records_layout_text():
    # The first byte sets the engine: bit 0 the file encoding, 1 reference line numbers, 2 value
    # checks, 3 a unique first field.
    seeds = {}
    for name in ("srPage12C0.txt", "srPage12C1.txt", "srPage12C2.txt", "srGarbage.txt", "srErrorLoading.txt"):
        text = resource("layouts/" + name)
        seeds[name + ".plain"] = bytes([0]) + text
        seeds[name + ".checked"] = bytes([0x0E]) + text
    return seeds


def records_line_reader():
    # The first byte sets the reader: bit 0 fixed-length records (length 1 + the byte >> 3),
    # bit 1 LF line breaks, bit 2 unique-key errors fetched.
    clean = data("pagechecks/clean/10000004.A01")
    five = data("records/declaration_5.A01")
    return {
        "crlf": bytes([0]) + clean,
        "lf": bytes([2]) + five.replace(b"\r\n", b"\n"),
        "unique_errors": bytes([4]) + five + five.splitlines(keepends=True)[2],
        "fixed": bytes([1 | (15 << 3)]) + five,
        "garbage": bytes([0]) + data("records/garbage.txt"),
    }


def services_text_checks():
    # The first byte selects options; the rest is "a|b".
    texts = [(1, "A123456789|"), (2, "12345675|x"), (0, "04595252|0"), (3, "1140315|yyy/mm/dd"),
             (4, "1.2.3|1.10"), (5, "Abc123!@#|*"), (6, "１２３|0"), (9, "TW-0001|  "),
             (10, "aGVsbG8+/w==|")]
    return {"case%02d" % i: bytes([s]) + t.encode("utf-8") for i, (s, t) in enumerate(texts)}


def upload_settings():
    return {
        "upload.ini": b"[SSL]\r\nPROXY_IP=10.0.0.1\r\nPROXY_PORT=3128\r\nSSL_IP=10.0.0.2\r\n"
                      b"[DEBUG]\r\nDEBUG=1\r\n[SSLFirstUpload]\r\nSSL_PROG=a\r\n[SSLFirstUploadB]\r\n"
                      b"SSL_PROG=b\r\n[SSLFirstUploadC]\r\nSSL_PROG=c\r\n[SSLSecondUpload]\r\nSSL_PROG=d\r\n"
                      b"[RegTaxUpLoad]\r\nSSL_PROG=e\r\n[BHUpLoad]\r\nSSL_PROG=f\r\n",
        "quoted.ini": b"; comment\r\n [ ssl ] \r\n proxy_ip = \"10.0.0.1\" \r\nproxy_port='8080'\r\n\r\n"
                      b"[SSL]\r\nPROXY_IP=second\r\n[debug]\nDEBUG = 01\n",
        "cp950.ini": "[SSLFirstUpload]\r\nSSL_PROG=上傳程式\r\n".encode("cp950"),
    }


def upload_receipt_files():
    lines = ["04595252|甲公司|A03|P-1|114|S0001|1140520|093015|1|2",
             "10000004|丙 Co., Ltd.|E01|P-3|114|S0003|1140522|111111|1|4",
             "10000004|乙 公司｜分|A05|P-2|114|S0002|1140521|101010|2|3|extra"]
    seeds = {}
    for i, line in enumerate(lines):
        seeds["receipt%d.rpt" % i] = base64.b64encode((line + "\r\n").encode("utf-8")) + b"\r\n"
    seeds["wrapped.rpt"] = base64.encodebytes((lines[1] * 2 + "\r\n").encode("utf-8"))
    return seeds


def platform_launcher_file():
    launcher = (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        "<TAXLeading>\n"
        "    <SysInfo>\n"
        "        <ID>a01</ID>\n"
        "        <ChineseName>股權移轉申報</ChineseName>\n"
        "        <Version>115.00</Version>\n"
        "        <VerDate>1150415</VerDate>\n"
        "        <ExePath>/home/user/Kalbrin/Qel/A01/</ExePath>\n"
        "        <ExeName>Kalbrin.exe</ExeName>\n"
        "        <DocPath>/home/</DocPath>\n"
        "        <DBPath>/home/user/Kalbrin/Qel/DB/</DBPath>\n"
        "        <LibPath>/home/user/Kalbrin/LIB/</LibPath>\n"
        "        <Debug>false</Debug>\n"
        "    </SysInfo>\n"
        "    <SysUpdate>\n"
        "        <UpdateURL>https://example.invalid/update?ver=115.00&amp;verdate=1150415</UpdateURL>\n"
        "        <ProxyServer></ProxyServer>\n"
        "        <HTTPResultType>2</HTTPResultType>\n"
        "        <QuestionTag>true</QuestionTag>\n"
        "    </SysUpdate>\n"
        "</TAXLeading>\n")
    lists = launcher.replace("</TAXLeading>", '<ChkDirAuthList><ChkDirAuth FatalErr="true" DirPath="/tmp/"/>'
                             "</ChkDirAuthList><![CDATA[x]]><!-- note --></TAXLeading>")
    return {"TAX.xml": launcher.encode("utf-8"), "lists.xml": lists.encode("utf-8")}


TARGETS = {
    "checks_definition_check_fuzz": checks_definition_check,
    "crypto_decoders_fuzz": crypto_decoders,
    "crypto_encrypt_fuzz": crypto_encrypt,
    "crypto_files_fuzz": crypto_files,
    "platform_delphi_format_fuzz": platform_delphi_format,
    "platform_launcher_file_fuzz": platform_launcher_file,
    "records_csv_parser_fuzz": records_csv_parser,
    "records_layout_text_fuzz": records_layout_text,
    "records_line_reader_fuzz": records_line_reader,
    "services_text_checks_fuzz": services_text_checks,
    "upload_receipt_files_fuzz": upload_receipt_files,
    "upload_settings_fuzz": upload_settings,
}


def main():
    for target, seeds in TARGETS.items():
        folder = CORPUS / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, content in seeds().items():
            assert 0 < len(content) <= MAX_LEN, (target, name, len(content))
            (folder / name).write_bytes(content)


if __name__ == "__main__":
    main()
