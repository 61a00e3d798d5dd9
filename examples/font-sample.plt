M0,1450
D2450,1450
D2450,3800
D0,3800
D0,1450
M100,3560
T140,Zeichensatz von LETTRO
M100,3300
T100, !"#$%&'()*+,-./0123456789:;<=>?
M100,3150
T100,@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_
M100,3000
T100,`abcdefghijklmnopqrstuvwxyz{|}~
M100,2850
T100,éôö ÑîÅ ·
M100,2700
T100,\\phi\\ \phi\   \\rho\\ \rho\   \\sigma\\ \sigma\
M100,2500
T20,T20: Zwîlf BoxkÑmpfer jagen Viktor quer Åber den gro·en Sylter Deich.
M100,2420
T40,T40: Franz jagt im komplett verwahrlosten Taxi quer durch Bayern.
M100,2290
T60,T60: Ma·e in 1/360 Zoll; \Phi\ = 2\PHI\, \Rho\ + \SIGMA\
M100,2100
T100,T100: Hîhe & Breite
M100,1820
T200,T200: épfel
M2300,1640
T-80,T-80: gespiegelt
Z
