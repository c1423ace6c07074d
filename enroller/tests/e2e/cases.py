"""The end-to-end cases of the enroller's console and bind: input, configuration, the stand-in's
replies, and what must come out on the console and on the wire."""

import random

from harness import COMMUNICATION, EMPTY, NO_ADDRESS, SUCCESS, UNREADABLE, Case, \
    check_ended_within, check_password_hidden, expect, failed, requests_of
from wire_oracle import check_headers, check_login_body, check_logout_follows, check_no_logout, \
    check_no_traffic, check_no_upload, check_one_stored_registration, check_registration, \
    check_same_mark_again, check_upload_body_holds

LONG_PREFIX = "/" + "p" * 1100


def config_with(*lines):
    """config.xml holding the given var lines besides the address and the test authority."""
    def make(address):
        return "\n  ".join(['<var name="cloud_center" value="%s"/>' % address] + list(lines))
    return make


STATISTICAL = ('<?xml version="1.0" encoding="utf-8"?>\n'
               "<config><packageNum>20240101</packageNum></config>\n")


def cases():
    ok_login = check_login_body("username=alice&password=secret")
    chinese_error = "账号已被锁定"
    return [
        Case("signed-in-and-out", "alice\nsecret\n", SUCCESS,
             checks=[ok_login, check_logout_follows, check_headers,
                     check_password_hidden("secret")]),
        Case("two-words-one-line-blank-lines", "\n\n  alice secret\n", SUCCESS,
             checks=[ok_login, check_logout_follows]),
        Case("empty-input", "", EMPTY, pause=False, checks=[check_no_traffic]),
        Case("blank-lines-only", "\n \n\t\n", EMPTY, pause=False, checks=[check_no_traffic]),
        Case("account-only", "alice\n", EMPTY, pause=False, checks=[check_no_traffic]),
        Case("no-config", "alice\nsecret\n", failed(NO_ADDRESS, -1), config=None,
             checks=[check_no_traffic]),
        Case("empty-address", "alice\nsecret\n", failed(COMMUNICATION, -3),
             config=lambda address: '<var name="cloud_center"/>', checks=[check_no_traffic]),
        Case("nothing-listening", "alice\nsecret\n", failed(COMMUNICATION, -3), server="none"),
        Case("never-answers", "alice\nsecret\n", failed(COMMUNICATION, -3),
             scenario={"login": {"hang": True}},
             checks=[check_ended_within(8, 20), check_no_logout]),
        Case("untrusted-certificate", "alice\nsecret\n", failed(COMMUNICATION, -3),
             cert_set="untrusted", checks=[check_no_traffic]),
        Case("certificate-for-other-host", "alice\nsecret\n", failed(COMMUNICATION, -3),
             cert_set="otherhost", checks=[check_no_traffic]),
        Case("expired-certificate", "alice\nsecret\n", failed(COMMUNICATION, -3),
             cert_set="expired", checks=[check_no_traffic]),
        Case("plain-http-on-https-port", "alice\nsecret\n", failed(COMMUNICATION, -3),
             server="plain", checks=[check_no_traffic]),
        Case("html-reply", "alice\nsecret\n", failed(UNREADABLE, -4),
             scenario={"login": {"http_status": 502, "content_type": "text/html",
                                 "body": "<html><body>502 Bad Gateway</body></html>"}},
             checks=[check_no_logout]),
        Case("deep-array-reply", "alice\nsecret\n", failed(UNREADABLE, -4),
             scenario={"login": {"generate": {"kind": "deep_array", "depth": 100000}}}),
        Case("deep-object-reply", "alice\nsecret\n", failed(UNREADABLE, -4),
             scenario={"login": {"generate": {"kind": "deep_object", "depth": 5000}}}),
        Case("status-7-with-message", "alice\nsecret\n", failed(chinese_error, 7),
             scenario={"login": {"errorcode": "7", "errormeg": chinese_error}},
             checks=[ok_login, check_no_logout]),
        Case("status-7-message-as-escapes", "alice\nsecret\n", failed(chinese_error, 7),
             scenario={"login": {"errorcode": "7", "errormeg": chinese_error, "escape": True}}),
        Case("message-split-inside-a-character", "alice\nsecret\n", failed(chinese_error, 7),
             scenario={"login": {"errorcode": "7", "errormeg": chinese_error,
                                 "split": "inside_char"}}),
        Case("wrong-password", "alice\nwrong\n", failed("用户名或密码错误", 7),
             checks=[check_login_body("username=alice&password=wrong"), check_no_logout]),
        Case("status-24-counts-as-signed-in", "alice\nsecret\n", SUCCESS,
             scenario={"login": {"errorcode": "24"}}, checks=[ok_login, check_logout_follows]),
        Case("http-500-with-json", "alice\nsecret\n", failed("服务器内部错误", 9),
             scenario={"login": {"http_status": 500, "errorcode": "9",
                                 "errormeg": "服务器内部错误"}}),
        Case("http-500-with-success-json", "alice\nsecret\n", SUCCESS,
             scenario={"login": {"http_status": 500}}, checks=[check_logout_follows]),
        Case("logout-answered-by-html", "alice\nsecret\n", SUCCESS,
             scenario={"login_out": {"content_type": "text/html", "body": "<html></html>"}},
             checks=[check_logout_follows]),
        Case("form-encoding-of-the-password", "张三\np&w=d\n", SUCCESS,
             native_locale="zh_CN.GBK",
             checks=[check_login_body("username=%D5%C5%C8%FD&password=p%26w%3Dd"),
                     check_logout_follows]),
        Case("utf8-account-as-utf8-bytes", "张三\np&w=d\n", SUCCESS, wine=False,
             checks=[check_login_body("username=%E5%BC%A0%E4%B8%89&password=p%26w%3Dd")]),
        # The password is the rest of its line: white space inside it is sent, white space
        # around it is not.
        Case("password-with-a-space-binds", "spacer\n  S3cret pass \t\n", SUCCESS,
             checks=[check_login_body("username=spacer&password=S3cret+pass"),
                     check_logout_follows, check_password_hidden("S3cret pass")]),
        Case("chinese-password-with-a-space-and-a-tab", "李四\n密 码\t1\n", SUCCESS,
             native_locale="zh_CN.GBK",
             checks=[check_login_body("username=%C0%EE%CB%C4&password=%C3%DC+%C2%EB%091")]),
        Case("password-typed-with-a-space-at-a-terminal", "spacer\nS3cret pass\n", SUCCESS,
             tty=True, pause=None,
             checks=[check_login_body("username=spacer&password=S3cret+pass")]),
        Case("password-line-cut-at-259-bytes", "alice\n" + "s" * 259 + " rest of the line\n",
             failed("用户名或密码错误", 7),
             checks=[check_login_body("username=alice&password=" + "s" * 259)]),
        Case("password-line-of-spaces-is-empty", "alice\n   \t  \n", EMPTY, pause=False,
             checks=[check_no_traffic]),
        Case("account-cut-at-259-bytes", "a" * 300 + "\npw\n", SUCCESS,
             checks=[check_login_body("username=%s&password=pw" % ("a" * 259))]),
        Case("long-address", "alice\nsecret\n", SUCCESS,
             config=lambda address: '<var name="cloud_center" value="%s%s"/>'
                                    % (address, LONG_PREFIX),
             checks=[check_logout_follows, lambda run: expect(
                 run.records[-1]["path"] == LONG_PREFIX + "/client/login_out",
                 "logout path %r" % run.records[-1]["path"][:80])]),
        Case("account-with-a-space-called-directly", "", None, program="client", pause=False,
             checks=[check_login_body("username=a+b&password=p%26w%3Dd"),
                     lambda run: expect(len(requests_of(run, "login_out")) == 2,
                                        "two logout requests expected")]),
        Case("typed-at-a-terminal", "alice\nsecret\n", SUCCESS, tty=True, pause=None,
             checks=[ok_login, check_logout_follows]),
        Case("chinese-account-typed-at-a-terminal", "张三\np&w=d\n", SUCCESS, tty=True,
             pause=None, native_locale="zh_CN.GBK",
             checks=[check_login_body("username=%D5%C5%C8%FD&password=p%26w%3Dd")]),
        # The machine registration between login and logout.
        Case("registration-stored", "alice\nsecret\n", SUCCESS,
             files={"config/other/statistical.xml": STATISTICAL},
             checks=[check_registration(package="20240101"), check_logout_follows,
                     check_headers]),
        Case("bind-again-sends-the-same-mark", "alice\nsecret\n", SUCCESS, repeat=2,
             checks=[check_registration(uploads=2), check_same_mark_again]),
        # Enrollers started at once on a machine without a mark, then one more: every upload
        # carries one mark, the one the machine stored. Twenty machines, of twelve enrollers
        # natively and of eight under Wine, where each enroller is a Wine process of its own.
        *[Case("started-together-%02d" % n, "alice\nsecret\n", SUCCESS, together=together,
               repeat=together + 1, wine=wine, native=not wine,
               checks=[check_one_stored_registration])
          for wine, together in ((False, 12), (True, 8)) for n in range(20)],
        # A first run killed at a random moment of its 30-odd milliseconds natively: it leaves
        # a whole mark or none, and every upload after it carries one mark.
        *[Case("killed-at-%02d-ms-%02d" % (ms, n), "alice\nsecret\n", SUCCESS, repeat=2,
               kill_first_after=ms / 1000.0, wine=False, checks=[check_one_stored_registration])
          for n, ms in enumerate(random.randrange(0, 40) for _ in range(50))],
        Case("chinese-version-as-utf8-escapes", "alice\nsecret\n", SUCCESS,
             config=config_with('<var name="version" value="专业版3.0"/>'),
             checks=[check_registration(version="专业版3.0"),
                     check_upload_body_holds("%22softwareVersion%22%3A%22"
                                             "%E4%B8%93%E4%B8%9A%E7%89%883.0%22")]),
        Case("control-byte-in-version", "alice\nsecret\n", SUCCESS,
             config=config_with('<var name="version" value="a&#x1F;b"/>'),
             checks=[check_registration(version="a\x1fb"),
                     check_upload_body_holds("%22softwareVersion%22%3A%22a%5Cu001Fb%22")]),
        Case("no-version-no-package-number", "alice\nsecret\n", SUCCESS,
             files={"config.xml": lambda address: (
                 '<?xml version="1.0" encoding="utf-8"?>\n<Data>\n'
                 '  <var name="cloud_center" value="%s"/>\n'
                 '  <var name="cloud_center_ca" value="ca.pem"/>\n</Data>\n' % address)},
             checks=[check_registration(version="unknown", package="unknown")]),
        Case("upload-answered-304", "alice\nsecret\n", SUCCESS,
             scenario={"upload_register_machine": {"errorcode": "304"}},
             checks=[check_logout_follows]),
        Case("upload-refused-5", "alice\nsecret\n", failed("机器数量已达上限", 5),
             scenario={"upload_register_machine": {"errorcode": "5",
                                                   "errormeg": "机器数量已达上限"}},
             checks=[check_no_logout, check_registration()]),
        Case("upload-reply-not-json", "alice\nsecret\n", failed(UNREADABLE, -6),
             scenario={"upload_register_machine": {"content_type": "text/html",
                                                   "body": "<html>busy</html>"}},
             checks=[check_no_logout]),
        Case("upload-never-answers", "alice\nsecret\n", failed(COMMUNICATION, -5),
             scenario={"upload_register_machine": {"hang": True}},
             checks=[check_no_logout, check_ended_within(8, 25)]),
        Case("failed-login-uploads-nothing", "alice\nwrong\n", failed("用户名或密码错误", 7),
             checks=[check_no_upload, check_no_logout]),
    ]
