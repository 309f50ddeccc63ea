#!/usr/bin/env python3
"""Writes content/nicknames/0..89: made-up gamer nicknames for the identities of
race ghosts. Built from our own word lists with a fixed seed, so a rerun gives the
same files. No real people's names."""
import json
import os
import random
import sys

ADJ = ["Swift", "Silent", "Frozen", "Crazy", "Lucky", "Dark", "Neon", "Rapid", "Lazy", "Salty", "Fuzzy", "Hyper",
       "Tiny", "Mega", "Ultra", "Sneaky", "Wild", "Iron", "Shadow", "Cosmic", "Pixel", "Turbo", "Quiet", "Grumpy",
       "Sleepy", "Brave", "Spicy", "Rusty", "Golden", "Crimson", "Misty", "Stormy", "Rogue", "Toxic", "Bouncy",
       "Slippy", "Dizzy", "Cold", "Sharp", "Loud", "Mad", "Epic", "Jolly", "Wobbly", "Astro", "Retro", "Glitchy"]
NOUN = ["Fox", "Hopper", "Surfer", "Falcon", "Rabbit", "Otter", "Badger", "Wolf", "Ninja", "Pilot", "Viper",
        "Comet", "Rocket", "Panda", "Ghost", "Raven", "Gecko", "Moose", "Shark", "Lynx", "Bunny", "Drifter",
        "Glider", "Jumper", "Slider", "Cactus", "Pickle", "Waffle", "Noodle", "Biscuit", "Pretzel", "Taco",
        "Yeti", "Kraken", "Phoenix", "Hornet", "Beetle", "Walrus", "Penguin", "Puffin", "Narwhal", "Sloth",
        "Turtle", "Mantis", "Goblin", "Wizard", "Knight", "Ranger", "Bandit", "Nomad", "Sprout", "Meteor"]
SYL = ["ka", "zu", "ri", "mo", "xe", "vo", "ty", "la", "qui", "ne", "so", "da", "fi", "gro", "bex", "ul", "ar",
       "ze", "py", "ko", "mi", "ro", "sa", "tu", "wen", "yo", "jin", "pa", "lu", "nox"]
TAIL = ["", "", "", "", "_", "x", "xx", "TV", "GG", "YT", "Pro", "HD", "2k", "99", "007", "42", "69", "77", "_ez",
        "_tr", "Jr"]


def leet(s, r):
    table = {"a": "4", "e": "3", "i": "1", "o": "0", "s": "5"}
    return "".join(table[c] if c in table and r.random() < 0.35 else c for c in s)


def nick(r):
    kind = r.random()
    if kind < 0.35:
        n = r.choice(ADJ) + r.choice(NOUN)
    elif kind < 0.55:
        n = r.choice(NOUN) + str(r.randint(1, 9999))
    elif kind < 0.75:
        n = "".join(r.choice(SYL) for _ in range(r.randint(2, 3))).capitalize()
    elif kind < 0.85:
        n = leet((r.choice(ADJ) + r.choice(NOUN)).lower(), r)
    elif kind < 0.93:
        n = "xX" + r.choice(NOUN) + "Xx"
    else:
        n = r.choice(ADJ).lower() + "_" + r.choice(NOUN).lower()
    n += r.choice(TAIL)
    return n[:16]


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content", "nicknames")
    if len(sys.argv) > 1:
        root = sys.argv[1]
    os.makedirs(root, exist_ok=True)
    r = random.Random(20240913)
    for f in range(90):
        names, seen = [], set()
        while len(names) < 80:
            n = nick(r)
            if n not in seen:
                seen.add(n)
                names.append({"n": n})
        with open(os.path.join(root, str(f)), "w", encoding="utf-8") as out:
            json.dump({"names": names}, out, separators=(",", ":"), ensure_ascii=False)
            out.write("\n")


if __name__ == "__main__":
    main()
