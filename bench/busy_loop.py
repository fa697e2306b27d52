import time
mark = int(time.time() * 10)
while True:
    while int(time.time() * 10) == mark: pass
    mark = int(time.time() * 10)
