#!/usr/bin/env python3
"""The bench's web page in Chromium against the program without a window, with this test as the master on the
modules' pseudo-terminals: the start-up state, Apply, an event, a method error, the live counters and log, the
diagram's vectors, a fault composed in the page, and the warning of a cell the method could not read."""
import argparse
import math
import sys
import time
import unittest

from selenium.webdriver.support.ui import Select

from talven_page import By, Bench, browser, console_errors, crc16, open_page, type_into, wait_for

HEADLESS = None


class PageTest(unittest.TestCase):
    """One program and one browser for the cases below, which run in the order of their names."""

    @classmethod
    def setUpClass(cls):
        cls.bench = Bench(HEADLESS)
        cls.driver = browser()
        open_page(cls.driver, cls.bench)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.bench.close()

    def find(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def wait(self, condition, message, timeout=10):
        wait_for(self.driver, lambda d: condition(), timeout, message)

    def state(self):
        status, state = self.bench.api("GET", "state")
        self.assertEqual(status, 200)
        return state

    def full_reply_where(self, module, condition, what, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            reply = self.bench.lines[module - 1].full_reply(module)
            if condition(reply):
                return reply
            time.sleep(0.05)
        self.fail("no full reply of module %d %s" % (module, what))

    def test_1_start_up_state_without_console_errors(self):
        state = self.state()
        self.assertEqual(console_errors(self.driver), [])
        for method in ("load", "current"):
            for cell, text in state["inputs"][method].items():
                with self.subTest(cell="%s.%s" % (method, cell)):
                    self.assertEqual(self.find("cell-%s-%s" % (method, cell)).get_attribute("value"), text)
        shown = [[td.text for td in tr.find_elements(By.TAG_NAME, "td")]
                 for tr in self.driver.find_elements(By.CSS_SELECTOR, "#results-body tr")]
        self.assertEqual(shown, state["results"])
        self.assertTrue(any(cell for row in shown for cell in row), "the results table is empty")
        self.assertEqual(self.find("parameter-log").get_attribute("value"), "\n".join(state["parameter_log"]))
        for module in state["modules"]:
            counters = module["counters"]
            text = self.find("counters-%d" % module["module"]).text
            self.assertIn("короткие %d, полные %d" % (counters["short_replies"], counters["full_replies"]), text)
            self.assertEqual(self.find("port-%d" % module["module"]).text, module["port"])
        self.assertEqual(self.find("start").is_enabled(), False)
        self.assertEqual(self.find("stop").is_enabled(), True)

    def test_2_ia_applied_reaches_the_master(self):
        self.find("tab-current").click()
        type_into(self.driver, "cell-current-i_a", "12.5")
        self.find("apply").click()
        self.wait(lambda: self.state()["inputs"]["current"]["i_a"] == "12.5", "the Apply never reached the bench")
        self.assertFalse(self.find("apply-error").is_displayed())
        reply = self.full_reply_where(1, lambda r: abs(r["i"] - 12.5) < 1e-3, "with Ia = 12.5 A")
        self.assertAlmostEqual(reply["i"], 12.5, places=3)
        log = "\n".join(self.state()["parameter_log"])
        self.assertIn("12.5", log)
        self.wait(lambda: self.find("parameter-log").get_attribute("value") == log,
                  "the parameter log of the Apply is not shown")

    def test_3_event_arrives_once(self):
        self.bench.lines[0].full_reply(1)  # whatever was pending before goes out first
        self.find("event-kind").send_keys("Провал")
        type_into(self.driver, "event-duration", "50")
        type_into(self.driver, "event-extremum", "7000")
        self.wait(lambda: self.find("event-raise").is_enabled(), "the event button stays disabled while running")
        self.find("event-raise").click()
        self.wait(lambda: self.state()["modules"][0]["pending_event"] != "", "the event was not armed")
        self.assertNotIn("error", self.find("event-message").get_attribute("class"))
        first = self.bench.lines[0].full_reply(1)
        self.assertIsNotNone(first["event"], "the next full reply carries no event")
        self.assertEqual((first["event"]["duration"], first["event"]["extremum"]), (50, 7000))
        self.assertEqual(first["event"]["word"], (1 << 0) + (1 << (1 + 3)))  # phase AB, kind sag
        second = self.bench.lines[0].full_reply(1)
        self.assertIsNone(second["event"], "the event came twice")
        self.assertEqual(self.bench.lines[1].full_reply(2)["event"], None, "module 2 carries the event too")

    def test_4_method_error_is_shown_and_changes_no_module(self):
        before = [self.bench.lines[k].full_reply(k + 1) for k in range(2)]
        self.find("tab-load").click()
        for cell in ("z_a", "z_b", "z_c"):
            type_into(self.driver, "cell-load-%s" % cell, "0")
        self.find("apply").click()
        self.wait(lambda: self.find("apply-error").is_displayed(), "the method's error is not shown")
        error = self.find("apply-error").text
        self.assertIn("Division by zero", error)
        time.sleep(0.3)  # a module that took new values would have them by now
        after = [self.bench.lines[k].full_reply(k + 1) for k in range(2)]
        for k in range(2):
            for field in ("p", "q", "u", "i", "f"):
                with self.subTest(module=k + 1, field=field):
                    self.assertEqual(after[k][field], before[k][field])
        self.assertEqual(self.find("apply-error").text, error, "the error went from the page")
        # The typing stays to be mended.
        self.assertEqual(self.find("cell-load-z_a").get_attribute("value"), "0")

    def test_5_counters_log_and_exchange_follow_the_master(self):
        url = self.driver.current_url
        self.wait(lambda: self.find("live-state").text == "WebSocket", "the page does not follow the live feed")
        rows_before = len(self.driver.find_elements(By.CSS_SELECTOR, "#exchange-2 tbody tr"))
        polls = 12
        for _ in range(polls):
            self.bench.lines[1].full_reply(2)
        counters = self.state()["modules"][1]["counters"]
        self.wait(lambda: "полные %d" % counters["full_replies"] in self.find("counters-2").text,
                  "the counters did not follow the master")
        last_line = self.bench.api("GET", "modules/2/log?from=0")[1]["lines"][-1]
        self.wait(lambda: self.find("log-2").text.splitlines()[-1:] == [last_line], "the log did not follow")
        self.wait(lambda: len(self.driver.find_elements(By.CSS_SELECTOR, "#exchange-2 tbody tr")) >= rows_before + polls,
                  "the decoded exchange did not follow")
        self.assertEqual(self.driver.current_url, url)
        self.assertEqual([e for e in console_errors(self.driver) if e["source"] == "javascript"], [])

    def test_6_diagram_has_one_vector_per_phasor_at_its_angle(self):
        status, layout = self.bench.api("GET", "diagram?width=640&height=520")
        self.assertEqual(status, 200)
        self.assertGreater(len(layout["arrows"]), 0)
        self.wait(lambda: len(self.driver.find_elements(By.CSS_SELECTOR, "#diagram svg line.vector"))
                  == len(layout["arrows"]), "the diagram does not show one vector per phasor")
        vectors = self.driver.find_elements(By.CSS_SELECTOR, "#diagram svg line.vector")
        expected = {arrow["name"]: arrow for arrow in layout["arrows"]}
        self.assertEqual(sorted(v.get_attribute("data-name") for v in vectors), sorted(expected))
        for vector in vectors:
            name = vector.get_attribute("data-name")
            with self.subTest(vector=name):
                x1, y1, x2, y2 = (float(vector.get_attribute(a)) for a in ("x1", "y1", "x2", "y2"))
                drawn = math.degrees(math.atan2(-(y2 - y1), x2 - x1))
                difference = (drawn - expected[name]["degrees"] + 180) % 360 - 180
                self.assertLess(abs(difference), 0.5, "%s drawn at %.2f°" % (name, drawn))
                self.assertEqual(vector.get_attribute("stroke"), expected[name]["colour"])

    def test_7_a_fault_composed_in_the_page_reaches_the_master_and_goes_again(self):
        def crc_right(frame):
            return crc16(frame[:-2]) == int.from_bytes(frame[-2:], "little")

        self.assertTrue(crc_right(self.bench.lines[1].short_reply(2)))
        Select(self.find("fault-kind-2")).select_by_value("crc")
        Select(self.find("fault-selector-2")).select_by_value("every")
        type_into(self.driver, "fault-count-2", "1")
        Select(self.find("fault-replies-2")).select_by_value("short")
        self.find("fault-add-2").click()
        self.wait(lambda: len(self.driver.find_elements(By.CSS_SELECTOR, "#faults-list-2 li")) == 1,
                  "the rule added does not show in the module's list")
        status, faults = self.bench.api("GET", "modules/2/faults")
        self.assertEqual(status, 200)
        self.assertEqual([{k: r[k] for k in ("kind", "every", "replies")} for r in faults["rules"]],
                         [{"kind": "crc", "every": 1, "replies": "short"}])
        self.assertEqual(self.find("faults-list-2").find_element(By.TAG_NAME, "span").text, faults["rule_texts"][0])
        self.assertFalse(crc_right(self.bench.lines[1].short_reply(2)))

        self.find("faults-list-2").find_element(By.CSS_SELECTOR, "button.remove").click()
        self.wait(lambda: not self.driver.find_elements(By.CSS_SELECTOR, "#faults-list-2 li"),
                  "the rule removed still shows")
        self.assertTrue(crc_right(self.bench.lines[1].short_reply(2)))
        self.assertEqual(console_errors(self.driver), [])

    def test_8_a_cell_the_method_could_not_read_shows_the_value_used_until_mended(self):
        self.find("tab-current").click()
        type_into(self.driver, "cell-current-i_a", "abc")
        self.find("apply").click()
        self.wait(lambda: self.state()["inputs"]["current"]["i_a"] == "abc", "the Apply never reached the bench")
        # The bench's own answer for these inputs names the cell and the value the method took.
        status, answer = self.bench.api("POST", "network", {"method": "current"})
        self.assertEqual(status, 200)
        self.assertEqual([w["cell"] for w in answer["warnings"]], ["current.i_a"])
        value_used = answer["warnings"][0]["value_used"]
        self.assertNotEqual(value_used, 12.5)
        self.wait(lambda: self.driver.find_elements(By.ID, "cell-current-i_a-warning"), "the cell shows no warning")
        field = self.find("cell-current-i_a")
        self.assertIn("unread", field.get_attribute("class").split())
        self.assertEqual(self.find("cell-current-i_a-warning").text, "использовано: %g" % value_used)
        self.assertIn("«abc»", field.get_attribute("title"))
        self.assertIn("%g" % value_used, field.get_attribute("title"))
        self.assertEqual([f.get_attribute("id") for f in self.driver.find_elements(By.CSS_SELECTOR, "input.unread")],
                         ["cell-current-i_a"], "other cells are marked too")
        self.assertEqual(self.find("cell-current-i_a-warning").is_displayed(), True)

        type_into(self.driver, "cell-current-i_a", "12.5")
        self.find("apply").click()
        self.wait(lambda: not self.driver.find_elements(By.CSS_SELECTOR, "input.unread, .cell-warning"),
                  "the mark stays after an Apply without a warning for the cell")
        self.assertEqual(self.state()["inputs"]["current"]["i_a"], "12.5")
        self.assertIsNone(self.find("cell-current-i_a").get_attribute("title") or None)
        self.assertEqual(console_errors(self.driver), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--headless", required=True)
    options, rest = parser.parse_known_args()
    HEADLESS = options.headless
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
