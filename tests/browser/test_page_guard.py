#!/usr/bin/env python3
"""What keeps the bench's page from being driven by others: a page of another origin is refused (403) and does not
work the bench, and on an address other than loopback the page without the control token is refused until the token
is typed into its form."""
import argparse
import http.server
import socket
import sys
import threading
import unittest

from talven_page import By, Bench, browser, free_port, open_page, type_into, wait_for

HEADLESS = None

# A page of another origin that tries to stop the bench and to read its state.
FOREIGN_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
fetch("%(target)sapi/v1/stop", {method: "POST", mode: "no-cors", body: "{}"})
  .finally(() => fetch("%(target)sapi/v1/state").then(a => a.text()).then(t => { document.title = "read:" + t; },
                                                                             () => { document.title = "refused"; }));
</script></body></html>"""


def this_machine_address():
    """An address of this machine other than loopback, where there is one."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.connect(("10.254.254.254", 1))
            address = s.getsockname()[0]
        except OSError:
            return None
    return None if address.startswith("127.") else address


class ForeignOriginTest(unittest.TestCase):
    def setUp(self):
        self.bench = Bench(HEADLESS)
        self.driver = browser()
        page = (FOREIGN_PAGE % {"target": self.bench.url}).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", free_port()), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        self.driver.quit()
        self.bench.close()

    def test_another_origin_cannot_drive_the_bench(self):
        foreign = "http://127.0.0.1:%d" % self.server.server_address[1]
        cases = [("POST", "stop", {}), ("POST", "network", {"current": {"i_a": "99"}}), ("GET", "state", None)]
        for method, path, body in cases:
            with self.subTest(request="%s %s" % (method, path)):
                status, answer = self.bench.api(method, path, body, headers={"Origin": foreign})
                self.assertEqual(status, 403, answer)
        self.driver.get(foreign + "/")
        wait_for(self.driver, lambda d: d.title.startswith("read:") or d.title == "refused",
                 message="the foreign page did not finish")
        self.assertEqual(self.driver.title, "refused", "a page of another origin read the state")
        status, state = self.bench.api("GET", "state")
        self.assertEqual(status, 200)
        self.assertTrue(state["running"], "a page of another origin stopped the bench")
        self.assertNotEqual(state["inputs"]["current"]["i_a"], "99")


class TokenTest(unittest.TestCase):
    TOKEN = "rack3-Secret"

    def setUp(self):
        self.bench = Bench(HEADLESS, address="0.0.0.0", token=self.TOKEN)
        address = this_machine_address()
        if address:
            self.bench.url = "http://%s:%d/" % (address, self.bench.port)
        self.driver = browser()

    def tearDown(self):
        self.driver.quit()
        self.bench.close()

    def test_the_page_without_the_token_is_refused(self):
        for headers in ({"Authorization": ""}, {"Authorization": "Bearer wrong"}):
            with self.subTest(headers=headers):
                status, _ = self.bench.api("GET", "state", headers=headers)
                self.assertEqual(status, 401)
        self.driver.get(self.bench.url)
        form = self.driver.find_element(By.ID, "token-form")
        wait_for(self.driver, lambda d: form.is_displayed(), message="the page did not ask for the token")
        self.assertIsNone(self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-ready"),
                          "the page showed the bench without the token")
        self.assertEqual(self.driver.execute_script("return sessionStorage.length"), 0)

        type_into(self.driver, "token-input", "wrong")
        self.driver.find_element(By.CSS_SELECTOR, "#token-form button").click()
        wait_for(self.driver, lambda d: d.find_element(By.ID, "token-wrong").is_displayed(),
                 message="a wrong token was not refused")
        self.assertIsNone(self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-ready"))

        type_into(self.driver, "token-input", self.TOKEN)
        self.driver.find_element(By.CSS_SELECTOR, "#token-form button").click()
        wait_for(self.driver, lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "1",
                 message="the page did not show the bench with the token")
        self.assertFalse(form.is_displayed())
        # The live feed takes the token as the page's first message.
        wait_for(self.driver, lambda d: d.find_element(By.ID, "live-state").text == "WebSocket",
                 message="the page does not follow the live feed")
        # Kept for the tab, sent with every request: a reload needs no second typing.
        self.driver.refresh()
        open_page(self.driver, self.bench)
        self.assertFalse(self.driver.find_element(By.ID, "token-form").is_displayed())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--headless", required=True)
    options, rest = parser.parse_known_args()
    HEADLESS = options.headless
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
