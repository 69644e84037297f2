#!/usr/bin/env python3
"""A device server with RFC 2217 com-port control, as far as a bench's test needs one.

It listens on loopback (port 0: the system picks one) and prints "port N". For each client it takes the com-port
option, answers every com-port command with its value, prints "settings CODE:HEX ..." once the client has sent its
line-state mask, and sends its own line-state notice from before the session (a break) ahead of the mask's answer,
which holds the break bit too. Then it carries data: "data HEX" for what the client sent (Telnet undone), and on
standard input "send HEX" (sent escaped), "break" (a line-state notice of a break; "sent" once it is on its way)
and "drop" (the connection closed; the next client is taken as the first was).
"""
import selectors
import socket
import sys

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
COM_PORT = 44
SET_LINESTATE_MASK = 10
NOTIFY_LINESTATE = 106
BREAK_DETECT = 0x10


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def com_port(code, value):
    return bytes([IAC, SB, COM_PORT, code]) + value.replace(b"\xff", b"\xff\xff") + bytes([IAC, SE])


class Session:
    def __init__(self, connection):
        self.connection = connection
        self.pending = b""
        self.settings = []
        connection.sendall(bytes([IAC, DO, COM_PORT, IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3]))

    def feed(self, raw):
        """The client's bytes: data printed, commands answered; an unfinished command waits for more."""
        self.pending += raw
        data = bytearray()
        i = 0
        while i < len(self.pending):
            byte = self.pending[i]
            if byte != IAC:
                data.append(byte)
                i += 1
                continue
            if i + 1 >= len(self.pending):
                break
            verb = self.pending[i + 1]
            if verb == IAC:
                data.append(IAC)
                i += 2
            elif verb in (WILL, WONT, DO, DONT):
                if i + 2 >= len(self.pending):
                    break
                i += 3
            elif verb == SB:
                end = self.pending.find(bytes([IAC, SE]), i)
                if end < 0:
                    break
                self.subnegotiation(self.pending[i + 2:end].replace(b"\xff\xff", b"\xff"))
                i = end + 2
            else:
                i += 2
        self.pending = self.pending[i:]
        if data:
            say("data " + data.hex())

    def subnegotiation(self, body):
        if len(body) < 2 or body[0] != COM_PORT:
            return
        code, value = body[1], body[2:]
        self.settings.append("%d:%s" % (code, value.hex()))
        if code == SET_LINESTATE_MASK:
            # The line state the server last saw, from before this client: no break for it.
            self.connection.sendall(com_port(NOTIFY_LINESTATE, bytes([BREAK_DETECT])))
            self.connection.sendall(com_port(code + 100, value))
            say("settings " + " ".join(self.settings))
        else:
            self.connection.sendall(com_port(code + 100, value))


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    say("port %d" % listener.getsockname()[1])
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ, "listener")
    selector.register(sys.stdin, selectors.EVENT_READ, "stdin")
    session = None
    while True:
        for key, _ in selector.select():
            if key.data == "listener":
                connection, _ = listener.accept()
                connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                if session:
                    selector.unregister(session.connection)
                    session.connection.close()
                session = Session(connection)
                selector.register(connection, selectors.EVENT_READ, "client")
            elif key.data == "client":
                raw = session.connection.recv(4096)
                if not raw:
                    selector.unregister(session.connection)
                    session.connection.close()
                    session = None
                else:
                    session.feed(raw)
            else:
                line = sys.stdin.readline()
                if not line:
                    return
                command, _, argument = line.strip().partition(" ")
                if command == "send" and session:
                    session.connection.sendall(bytes.fromhex(argument).replace(b"\xff", b"\xff\xff"))
                elif command == "break" and session:
                    session.connection.sendall(com_port(NOTIFY_LINESTATE, bytes([BREAK_DETECT])))
                    say("sent")
                elif command == "drop" and session:
                    selector.unregister(session.connection)
                    session.connection.close()
                    session = None
                    say("dropped")


if __name__ == "__main__":
    main()
