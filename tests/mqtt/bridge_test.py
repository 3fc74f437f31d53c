#!/usr/bin/env python3
"""The MQTT bridge against a real broker: Debian's mosquitto on a free loopback port with
a generated configuration, mosquitto_sub and mosquitto_pub as the other clients, the
simulated controller behind the bridge.

Usage: bridge_test.py PATH_TO_KMTV1_MQTT. Every broker and bridge is ended by its
process id; every wait is bounded.
"""
import json
import os
import queue
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BRIDGE = None
MOSQUITTO = os.environ.get("KMT_TEST_MOSQUITTO", "mosquitto")
SERIAL = "KMTC0002SIM00001"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    """mosquitto on 127.0.0.1, without persistence: retained messages die with it."""

    def __init__(self):
        self.port = free_port()
        self.dir = tempfile.TemporaryDirectory()
        self.conf = os.path.join(self.dir.name, "mosquitto.conf")
        # mosquitto started as root reads its files as the user mosquitto.
        os.chmod(self.dir.name, 0o755)

    def configure(self, head="", extra=""):
        """Global settings before, further listeners after the plain anonymous one."""
        for name in os.listdir(self.dir.name):
            os.chmod(os.path.join(self.dir.name, name), 0o644)  # keys too: a test's own
        with open(self.conf, "w") as f:
            f.write("%s\npersistence false\nlistener %d 127.0.0.1\nallow_anonymous true\n%s"
                    % (head, self.port, extra))
        self.start()

    def start(self):
        self.process = subprocess.Popen([MOSQUITTO, "-c", self.conf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.02)
        raise RuntimeError("mosquitto did not start on port %d" % self.port)

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            self.process.wait(timeout=5)


SUBSCRIBERS = []  # every one still running, ended after each test


class Subscriber:
    """mosquitto_sub on a topic filter; messages as (retained, topic, payload, time)."""

    def __init__(self, broker, *filters):
        SUBSCRIBERS.append(self)
        args = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-V", "5",
                "-F", "%r\t%t\t%p"]
        for f in filters:
            args += ["-t", f]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True,
                                        errors="replace")
        self.messages = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        time.sleep(0.2)  # subscribed before anything is published

    def _read(self):
        for line in self.process.stdout:
            retained, topic, payload = line.rstrip("\n").split("\t", 2)
            self.messages.put((retained == "1", topic, payload, time.monotonic()))

    def wait_for(self, predicate, timeout=5.0):
        """The first message for which predicate(topic, payload) holds, or None."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                retained, topic, payload, at = self.messages.get(timeout=left)
            except queue.Empty:
                return None
            if predicate(topic, payload):
                return retained, topic, payload, at

    def collect(self, seconds):
        """Every message arriving in the next `seconds`."""
        out, deadline = [], time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                out.append(self.messages.get(timeout=max(0.0, deadline - time.monotonic())))
            except queue.Empty:
                pass
        return out

    def close(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            self.process.wait(timeout=5)
        self.process.stdout.close()


def publish(broker, topic, payload, retain=False):
    args = ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-t", topic, "-m", payload]
    if retain:
        args.append("-r")
    subprocess.run(args, check=True, timeout=10)


def state_of(topic, payload, base="kmtv1/" + SERIAL):
    return topic == base + "/state"


class BridgeCase(unittest.TestCase):
    SIM = "sim:ai1=const:1.25,ai2=const:0.5,ai4=const:4,ao1_to=0,dio_in=10z1zzzzzzz0"

    def setUp(self):
        self.broker = Broker()
        self.bridges = []
        if not self.__class__.__name__ == "Security":
            self.broker.configure()

    def tearDown(self):
        while SUBSCRIBERS:
            SUBSCRIBERS.pop().close()
        for b in self.bridges:
            if b.poll() is None:
                os.kill(b.pid, signal.SIGKILL)
                b.wait(timeout=5)
            b.stdout.close()
            b.stderr.close()
        if hasattr(self.broker, "process"):
            self.broker.stop()
        self.broker.dir.cleanup()

    def bridge(self, *args, driver=None, env=None, broker=None):
        environment = dict(os.environ, KMT_DRIVER=driver or self.SIM)
        environment.pop("KMTV1_MQTT_PASSWORD", None)
        environment.update(env or {})
        process = subprocess.Popen(
            [BRIDGE, "--broker", broker or "mqtt://127.0.0.1:%d" % self.broker.port,
             "--rate", "10", *args],
            env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.bridges.append(process)
        return process

    def online(self, sub, base="kmtv1/" + SERIAL):
        got = sub.wait_for(lambda t, p: t == base + "/status" and p == "online")
        self.assertIsNotNone(got, "the bridge never said online")

    def next_state(self, sub, timeout=3.0):
        got = sub.wait_for(state_of, timeout)
        self.assertIsNotNone(got, "no state message")
        return json.loads(got[2])


class Publishing(BridgeCase):
    def test_discovery_and_online_arrive_retained(self):
        live = Subscriber(self.broker, "kmtv1/+/status")
        self.bridge("--commands", "--outputs", "0,1", "--counter", "0")
        self.online(live)
        # A subscriber coming later gets all of it from the broker's retained store.
        late = Subscriber(self.broker, "homeassistant/#", "kmtv1/+/status")
        got = {t: (r, p) for r, t, p, _ in late.collect(1.0)}
        self.assertEqual(got["kmtv1/%s/status" % SERIAL], (True, "online"))
        node = "homeassistant/%%s/kmtv1_%s/%%s/config" % SERIAL
        expected = {
            ("sensor", "ai1"): {"device_class": "voltage", "unit_of_measurement": "V",
                                "state_topic": "kmtv1/%s/ai/1" % SERIAL},
            ("sensor", "ai4"): {"device_class": "voltage"},
            ("switch", "line0"): {"command_topic": "kmtv1/%s/set/line/0" % SERIAL,
                                  "payload_on": "1"},
            ("switch", "line1"): {"state_topic": "kmtv1/%s/line/1" % SERIAL},
            ("binary_sensor", "line2"): {"state_topic": "kmtv1/%s/line/2" % SERIAL},
            ("binary_sensor", "line11"): {"payload_off": "0"},
            ("number", "ao0"): {"command_topic": "kmtv1/%s/set/ao/0" % SERIAL, "max": 5},
            ("number", "ao1"): {"min": 0},
            ("number", "gen"): {"unit_of_measurement": "Hz"},
            ("sensor", "counter"): {"state_topic": "kmtv1/%s/counter" % SERIAL},
        }
        for (component, obj), fields in expected.items():
            topic = node % (component, obj)
            self.assertIn(topic, got)
            retained, payload = got[topic]
            self.assertTrue(retained, topic)
            config = json.loads(payload)
            for key, value in fields.items():
                self.assertEqual(config[key], value, topic)
            self.assertEqual(config["availability_topic"], "kmtv1/%s/status" % SERIAL)
            self.assertEqual(config["device"]["serial_number"], SERIAL)
            self.assertEqual(config["device"]["sw_version"], "1.0.43.2")
            self.assertEqual(config["device"]["model"], "KMTC0002")
        # Output lines are switches only, the others binary sensors only: the other kind
        # is removed with an empty retained message (never stored, so never received).
        self.assertNotIn(node % ("binary_sensor", "line0"), got)
        self.assertNotIn(node % ("switch", "line2"), got)
        late.close()
        live.close()

    def test_state_carries_the_simulated_controllers_values(self):
        sub = Subscriber(self.broker, "kmtv1/#")
        self.bridge()
        state = self.next_state(sub)
        volts = [round(v / 5 * 1023) / 1023 * 5 for v in (1.25, 0.5, 0.0, 4.0)]
        self.assertEqual(state["ai"], volts)  # input 3 reads output 0, which starts at 0 V
        self.assertEqual(state["lines"], [1, 0, 0, 1] + [0] * 8)
        self.assertEqual(state["serial"], SERIAL)
        self.assertLess(abs(state["ts"] - time.time()), 5)
        self.assertRegex(state["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        # The per-value topics, retained, for a subscriber coming later.
        time.sleep(0.5)
        late = Subscriber(self.broker, "kmtv1/%s/ai/+" % SERIAL, "kmtv1/%s/line/3" % SERIAL)
        values = {t: p for r, t, p, _ in late.collect(0.5) if r}
        self.assertEqual(float(values["kmtv1/%s/ai/1" % SERIAL]), volts[0])
        self.assertEqual(values["kmtv1/%s/line/3" % SERIAL], "1")
        late.close()
        sub.close()

    def test_sigterm_publishes_offline_and_exits_0(self):
        sub = Subscriber(self.broker, "kmtv1/+/status")
        bridge = self.bridge()
        self.online(sub)
        os.kill(bridge.pid, signal.SIGTERM)
        self.assertEqual(bridge.wait(timeout=5), 0)
        self.assertIsNotNone(sub.wait_for(lambda t, p: p == "offline", 2))
        sub.close()

    def test_controller_that_stops_answering_goes_offline_with_the_reason(self):
        sub = Subscriber(self.broker, "kmtv1/#")
        # Every driver read fails after the first 40: the controller is gone.
        bridge = self.bridge(driver="sim:fault=fail:read:4@40")
        self.online(sub)
        got = sub.wait_for(lambda t, p: t.endswith("/status") and p == "offline", 10)
        self.assertIsNotNone(got)
        reason = sub.wait_for(lambda t, p: t.endswith("/error"), 2)
        self.assertIsNotNone(reason)
        self.assertIn("stopped answering", reason[2])
        time.sleep(2.5)  # it keeps trying, without exiting
        self.assertIsNone(bridge.poll())
        sub.close()


class Commands(BridgeCase):
    def test_commands_are_checked_and_carried_out(self):
        sub = Subscriber(self.broker, "kmtv1/#")
        self.bridge("--commands", "--outputs", "0,1")
        self.online(sub)
        base = "kmtv1/%s/" % SERIAL
        before = self.next_state(sub)
        # Refused: each answered on the error topic in words, nothing sent.
        refused = [
            ("set/ao/0", "7", "0 to 5 V"),
            ("set/ao/0", "nan", "0 to 5 V"),
            ("set/ao/2", "1", "analog output 2 is outside 0..1"),
            ("set/ao/0", "2.5V", "not a number"),
            ("set/line/5", "1", "line 5 is not an output"),
            ("set/line/12", "1", "line 12 is outside 0..11"),
            ("set/line/0", "2", "level 2 is outside 0..1"),
            ("set/gen", "50000", "0.01 Hz to 27777 Hz"),
            ("set/reboot", "1", "unknown command"),
        ]
        for suffix, payload, words in refused:
            publish(self.broker, base + suffix, payload)
            got = sub.wait_for(lambda t, p: t == base + "error", 3)
            self.assertIsNotNone(got, suffix)
            self.assertIn(words, got[2], suffix)
            self.assertIn(suffix, got[2])
        after = self.next_state(sub)
        self.assertEqual(after["ai"][2], before["ai"][2])
        self.assertEqual(after["lines"], before["lines"])
        # Carried out: output 0 is looped to input 3, and an output line reads its level.
        publish(self.broker, base + "set/ao/0", "2.5")
        publish(self.broker, base + "set/line/1", "1")
        got = sub.wait_for(lambda t, p: state_of(t, p) and json.loads(p)["ai"][2] > 2.4, 3)
        self.assertIsNotNone(got, "output 0 never read back on input 3")
        state = json.loads(got[2])
        self.assertEqual(state["ai"][2], 512 / 1023 * 5)
        got = sub.wait_for(lambda t, p: state_of(t, p) and json.loads(p)["lines"][1] == 1, 3)
        self.assertIsNotNone(got, "line 1 never read back high")
        # A retained command is not carried out on the next connection.
        publish(self.broker, base + "set/ao/1", "1", retain=True)
        sub.close()

    def test_commands_are_ignored_without_the_option(self):
        sub = Subscriber(self.broker, "kmtv1/#")
        self.bridge()
        self.online(sub)
        base = "kmtv1/%s/" % SERIAL
        publish(self.broker, base + "set/ao/0", "2.5")
        messages = sub.collect(1.5)
        states = [json.loads(p) for r, t, p, _ in messages if t == base + "state"]
        self.assertGreater(len(states), 5)
        self.assertTrue(all(s["ai"][2] == 0 for s in states))
        self.assertFalse([t for r, t, p, _ in messages if t == base + "error"])
        sub.close()

    def test_outputs_need_commands_and_a_password_never_comes_on_the_command_line(self):
        cases = [
            (["--outputs", "0"], "needs --commands"),
            (["--password", "secret"], "visible to other users"),
            (["--password=secret"], "visible to other users"),
            (["--broker", "mqtt://user:secret@127.0.0.1"], "visible to other users"),
            (["--rate", "0"], "--rate"),
            (["--prefix", "a/+/b"], "--prefix"),
            (["--counter", "8"], "not shorter than the reading period"),
        ]
        for args, words in cases:
            result = subprocess.run([BRIDGE, *args, "--rate", "10"] if "--rate" not in args
                                    else [BRIDGE, *args],
                                    env=dict(os.environ, KMT_DRIVER="sim"),
                                    capture_output=True, text=True, timeout=10)
            self.assertEqual(result.returncode, 2, args)
            self.assertIn(words, result.stderr, args)
            self.assertNotIn("secret", result.stderr)


class Connection(BridgeCase):
    def test_kill_9_gives_offline_within_one_and_a_half_keepalives(self):
        sub = Subscriber(self.broker, "kmtv1/+/status")
        bridge = self.bridge("--keepalive", "5")
        self.online(sub)
        killed = time.monotonic()
        os.kill(bridge.pid, signal.SIGKILL)
        bridge.wait(timeout=5)
        got = sub.wait_for(lambda t, p: p == "offline", 7.5)
        self.assertIsNotNone(got, "no offline from the broker")
        self.assertLess(got[3] - killed, 7.5)
        sub.close()

    def test_broker_restart_is_followed_by_republished_discovery_within_2_s(self):
        bridge = self.bridge()
        sub = Subscriber(self.broker, "kmtv1/+/status")
        self.online(sub)
        sub.close()
        self.broker.stop()
        self.broker.start()  # same port, no retained messages kept
        restarted = time.monotonic()
        sub = Subscriber(self.broker, "homeassistant/#", "kmtv1/+/status")
        got = sub.wait_for(lambda t, p: t.endswith("/ai1/config"), 2.5)
        self.assertIsNotNone(got, "discovery not republished")
        self.assertLess(got[3] - restarted, 2.0)
        self.assertIsNotNone(sub.wait_for(lambda t, p: p == "online", 1))
        self.assertIsNone(bridge.poll())
        sub.close()

    def test_second_bridge_for_one_controller_is_detected(self):
        sub = Subscriber(self.broker, "kmtv1/+/status")
        first = self.bridge()
        self.online(sub)
        second = self.bridge()  # its own simulated controller with the same serial string
        # The broker drops one for the other as each connects: one of them gives up.
        deadline = time.monotonic() + 10
        while first.poll() is None and second.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        stopped, kept = (first, second) if first.poll() is not None else (second, first)
        self.assertEqual(stopped.poll(), 4)
        self.assertIn("a second bridge", stopped.stderr.read())
        # The other keeps the broker connection and its status.
        time.sleep(3.5)
        self.assertIsNone(kept.poll())
        self.assertIsNotNone(sub.wait_for(lambda t, p: p == "online", 2))
        sub.close()

    def test_serial_with_topic_wildcards_stays_in_its_own_topic(self):
        serial = "KMTC0002A#/ \x01B"
        safe = "KMTC0002A____B"  # '+' cannot be in a simulated serial: it separates them
        sub = Subscriber(self.broker, "#")
        self.bridge("--commands", driver="sim:serials=" + serial)
        self.online(sub, "kmtv1/" + safe)
        for retained, topic, payload, _ in sub.collect(1.0):
            if topic.startswith("homeassistant/"):
                self.assertEqual(topic.split("/")[2], "kmtv1_" + safe, topic)
            else:
                self.assertTrue(topic.startswith("kmtv1/%s/" % safe), topic)
            if topic.endswith("/state"):
                self.assertEqual(json.loads(payload)["serial"], serial)
        sub.close()


class Security(BridgeCase):
    """A second listener for the bridge: TLS with client certificates, or passwords; the
    test's own clients use the plain anonymous one."""

    def files(self):
        d = self.broker.dir.name
        ssl = lambda *a: subprocess.run(["openssl", *a], check=True, capture_output=True,
                                        cwd=d, timeout=30)
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        ssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.crt", "-days", "1",
            "-subj", "/CN=test authority")
        for name in ("server", "client"):
            ssl("req", *ec, "-keyout", name + ".key", "-out", name + ".csr",
                "-subj", "/CN=127.0.0.1")
            with open(os.path.join(d, name + ".ext"), "w") as f:
                f.write("subjectAltName=IP:127.0.0.1\n")
            ssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", name + ".crt", "-days", "1", "-extfile", name + ".ext")
        return d

    def test_tls_with_a_private_authority_and_a_client_certificate(self):
        d = self.files()
        tls_port = free_port()
        self.broker.configure(
            "per_listener_settings true",
            "listener %d 127.0.0.1\nallow_anonymous true\ncafile %s/ca.crt\n"
            "certfile %s/server.crt\nkeyfile %s/server.key\nrequire_certificate true\n"
            % (tls_port, d, d, d))
        sub = Subscriber(self.broker, "kmtv1/+/status")
        url = "mqtts://127.0.0.1:%d" % tls_port
        self.bridge("--cafile", d + "/ca.crt", "--cert", d + "/client.crt",
                    "--key", d + "/client.key", broker=url)
        self.online(sub)
        # Without the client certificate the broker refuses the handshake.
        refused = self.bridge("--cafile", d + "/ca.crt", broker=url,
                              driver="sim:serials=KMTC0002OTHER")
        self.assertIsNone(sub.wait_for(lambda t, p: "OTHER" in t, 1.5))
        self.assertIsNone(refused.poll())  # still trying

    def test_user_and_password_from_the_environment(self):
        auth_port = free_port()
        passwords = os.path.join(self.broker.dir.name, "passwords")
        subprocess.run(["mosquitto_passwd", "-b", "-c", passwords, "bridge", "s3cret"],
                       check=True, capture_output=True, timeout=10)
        self.broker.configure(
            "per_listener_settings true",
            "listener %d 127.0.0.1\nallow_anonymous false\npassword_file %s\n"
            % (auth_port, passwords))
        sub = Subscriber(self.broker, "kmtv1/+/status")
        url = "mqtt://127.0.0.1:%d" % auth_port
        self.bridge("--user", "bridge", broker=url, env={"KMTV1_MQTT_PASSWORD": "s3cret"})
        self.online(sub)
        wrong = self.bridge("--user", "bridge", broker=url, driver="sim:serials=KMTC0002OTHER",
                            env={"KMTV1_MQTT_PASSWORD": "wrong"})
        self.assertIsNone(sub.wait_for(lambda t, p: "OTHER" in t, 1.5))
        os.kill(wrong.pid, signal.SIGTERM)
        self.assertEqual(wrong.wait(timeout=5), 0)
        self.assertIn("refused the connection", wrong.stderr.read())


if __name__ == "__main__":
    BRIDGE = sys.argv.pop(1)
    unittest.main(verbosity=2)
