# Draws the engine's start-up logo (two playing cards on a green disc) as a 128 x 128 palette PNG
# padded to 2,266 bytes, and writes it as a C++ array: python3 make_logo.py LogoImage.cpp
import zlib, struct, math
W=H=128
pal=[(0,0,0),(20,90,50),(250,250,245),(200,30,40),(30,30,30),(230,190,60)]
trns=bytes([0,255,255,255,255,255])
px=[[0]*W for _ in range(H)]
for y in range(H):
    for x in range(W):
        dx,dy=x-63.5,y-63.5
        r=math.hypot(dx,dy)
        c=0
        if r<62: c=1
        if 58<=r<62: c=5
        # two cards
        for (ox,oy,ang) in ((-14,4,-0.25),(14,4,0.25)):
            ca,sa=math.cos(ang),math.sin(ang)
            u=(dx-ox)*ca+(dy-oy)*sa; v=-(dx-ox)*sa+(dy-oy)*ca
            if abs(u)<20 and abs(v)<30:
                c=2
                if abs(u)>18.5 or abs(v)>28.5: c=4
                if ox<0 and abs(u)+abs(v+2)*0.7<11: c=3
                if ox>0:
                    # spade-ish: circle pair + triangle
                    if (math.hypot(u-5,v+1)<6 or math.hypot(u+5,v+1)<6 or (v<-1 and abs(u)< (v+13)*0.9 and v>-13)) or (abs(u)<2 and 0<v<10): c=4
        px[y][x]=c
raw=b''.join(b'\x00'+bytes(r) for r in px)
def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
ihdr=struct.pack('>IIBBBBB',W,H,8,3,0,0,0)
body=chunk(b'IHDR',ihdr)+chunk(b'PLTE',b''.join(bytes(p) for p in pal))+chunk(b'tRNS',trns)+chunk(b'IDAT',zlib.compress(raw,9))
end=chunk(b'IEND',b'')
sig=b'\x89PNG\r\n\x1a\n'
base=len(sig)+len(body)+len(end)
target=2266
print('base',base)
pad=target-base-12
assert pad>=8, pad
txt=b'Comment\x00'+b'.'*(pad-8)
png=sig+body+chunk(b'tEXt',txt)+end
assert len(png)==target
open('logo.png','wb').write(png)
with open(__import__('sys').argv[1] if len(__import__('sys').argv)>1 else 'LogoImage.cpp','w') as f:
    f.write('// The built-in start-up logo: a 128 x 128 palette PNG of our own making.\n#include "engine/LogoImage.h"\n\nnamespace engine\n{\n\nconst unsigned char kLogoPng[kLogoPngSize] = {\n')
    for i in range(0,len(png),16):
        f.write('    '+', '.join('0x%02X'%b for b in png[i:i+16])+',\n')
    f.write('};\n\n} // namespace engine\n')
