"""Independent reference for the mutual-roll scheme, written from its description with
Python's hashlib and hmac: reads a JSON list of vectors on stdin and writes the commitments
and dice of each as JSON on stdout."""

import hashlib
import hmac
import json
import sys

SCHEME = "talvoss.mutual-roll.v1"


def commitment(match_id, nonce, seat, entropy_hex):
    text = f"{SCHEME}:{match_id}:{nonce}:{seat}:{entropy_hex}"
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def dice(match_id, nonce, entropy_one, entropy_two, count):
    key = bytes.fromhex(entropy_one) + bytes.fromhex(entropy_two)
    out = []
    block = 0
    while len(out) < count:
        mac = hmac.new(key, f"{match_id}:{nonce}:{block}".encode("utf-8"), hashlib.sha256).digest()
        for byte in mac:
            if byte < 252 and len(out) < count:
                out.append(byte % 6 + 1)
        block += 1
    return out


answers = []
for v in json.load(sys.stdin):
    answers.append({
        "one": commitment(v["matchId"], v["nonce"], "one", v["entropyOne"]),
        "two": commitment(v["matchId"], v["nonce"], "two", v["entropyTwo"]),
        "dice": dice(v["matchId"], v["nonce"], v["entropyOne"], v["entropyTwo"], v["count"]),
    })
json.dump(answers, sys.stdout)
